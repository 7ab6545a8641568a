// Owns putting an output file under its name only once it is whole: it is written under a name of its own
// beside that one and renamed into place when complete, so a kill, a crash or a full disk leaves the name
// asked for absent or holding a whole file (an earlier one, if it was there), never a cut one. Standard
// output, a pipe or a device is written as it is: nothing can be renamed there, and a reader takes it as it
// comes.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
  public:
    // Opens `path` for writing ("-" is standard output). False when it cannot be, with errno saying why.
    bool Open(const std::string& path);
    // The open file, or null.
    std::FILE* Stream() const { return file_; }
    // Writes out what is buffered, closes the file and puts it under its name. False when any of that failed,
    // with errno saying why (0 when the system gave no reason); nothing is left of it then.
    bool Commit();
    // Closes the file and removes what was written of it, when it is not yet in place. Keeps errno.
    void Discard();

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;    // where the file goes once whole
    std::string staged_;  // where it is written until then; empty for a stream written in place
};
