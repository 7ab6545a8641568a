// Owns the browser backend's public face: main() installs it before calling the program.
#pragma once

#include "platform/backend.h"

Backend& WebBackend();
