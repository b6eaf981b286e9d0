#include "scoped_environment.h"

#include <QtGlobal>

namespace {

void put(const char *name, const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace

ScopedEnvironment::ScopedEnvironment(const char *name, const std::optional<QByteArray> &value)
    : name_(name)
{
    // An empty variable is still a variable: qEnvironmentVariableIsSet tells it from none.
    if (qEnvironmentVariableIsSet(name))
        before_ = qgetenv(name);
    put(name, value);
}

ScopedEnvironment::~ScopedEnvironment()
{
    put(name_.constData(), before_);
}
