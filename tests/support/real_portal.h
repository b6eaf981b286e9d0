#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateBus;

// The desktop's real xdg-desktop-portal on a test's private session bus. A portal file of the
// test's own, for a "desktop" of the test's own (XDG_CURRENT_DESKTOP), names the recording
// backend InhibitStandIn(Kind::PortalBackend) as the one that takes its Inhibit calls, so a call
// goes through the real portal to the stand-in and back. whyNot() says why it did not come up
// (not installed, or it ended or did not take its name within 20 s).
class RealPortal
{
public:
    explicit RealPortal(PrivateBus &bus);
    ~RealPortal();
    RealPortal(const RealPortal &) = delete;
    RealPortal &operator=(const RealPortal &) = delete;

    bool running() const { return whyNot_.isEmpty(); }
    QString whyNot() const { return whyNot_; }
    // The end of what the portal said (it runs with --verbose), for a failure's message.
    QByteArray log() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString whyNot_;
};
