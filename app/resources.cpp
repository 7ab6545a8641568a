// Owns the program instance handed to the entry point: the resources it carries, by id.
#include "app/program_resources.h"
#include "platform/instance.h"

namespace {
const ResourceEntry kResources[] = {{IconResourceId, IconResource.data(), IconResource.size()}};
}

InstanceObject ProgramInstance{kResources, 1};
