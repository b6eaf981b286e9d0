#pragma once

#include <QByteArray>
#include <optional>

// Sets one environment variable for as long as it lives, and then puts back what was there
// before: the earlier value, or no variable at all. A test that changes the environment
// otherwise changes it for every test that runs after it in the same program.
class ScopedEnvironment
{
public:
    // Sets `name` to `value`, or removes it when there is no value.
    ScopedEnvironment(const char *name, const std::optional<QByteArray> &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> before_;
};
