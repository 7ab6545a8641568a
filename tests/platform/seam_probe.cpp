// Stands for any file of the system's libraries that reaches for a backend-only header: it must not compile.
#include "platform/headless.h"

int SeamProbe() {
    return 0;
}
