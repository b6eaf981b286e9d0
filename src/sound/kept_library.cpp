/*
 * Opens the library on construction and reports faults on stderr.
 */
#include "kept_library.h"

#include <cstdio>

// RTLD_NOW resolves the library's undefined functions here, so an unresolvable one fails the open,
// not a later call.
KeptLibrary::KeptLibrary(const char *file, const char *name, const char *consequence)
    : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)), name_(name), consequence_(consequence)
{
    if (!handle_)
        std::fprintf(stderr, "zenrik: cannot load %s (%s); %s\n", name_, ::dlerror(), consequence_);
}

void KeptLibrary::missing(const char *symbol)
{
    std::fprintf(stderr, "zenrik: %s has no %s; %s\n", name_, symbol, consequence_);
    complete_ = false;
}
