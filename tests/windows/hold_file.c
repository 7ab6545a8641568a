/* Owns holding a file open from another Windows program as an editor or a player might, sharing it with no
 * one: `hold_file FILE` opens FILE, says "held" on standard output and keeps it so until it is ended. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: hold_file FILE\n", stderr);
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_file: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    puts("held");
    fflush(stdout);
    Sleep(INFINITE);
    CloseHandle(file);
    return 0;
}
