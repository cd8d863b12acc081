// Linked into every test program whose windows or runs could reach a terminal
// or send a discovery request: before any test runs, it checks that the
// program sits in a network namespace of its own (tests/netns-run) in which
// no device but loopback is up, so nothing it does can leave this machine.
#include <QNetworkInterface>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class OwnNetworkOnly : public ::testing::Environment {
public:
    void SetUp() override
    {
        QStringList reachable;
        for (const QNetworkInterface &device : QNetworkInterface::allInterfaces()) {
            if (!(device.flags() & QNetworkInterface::IsUp) || (device.flags() & QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry &entry : device.addressEntries())
                if (!entry.ip().isLoopback())
                    reachable << device.name() + QLatin1Char(' ') + entry.ip().toString();
        }
        if (reachable.isEmpty())
            return;
        // A hard stop, not a failed set-up: gtest would report the tests as skipped.
        std::fprintf(stderr,
                     "this test program must run in a network namespace of its own (ctest runs it through "
                     "tests/netns-run), but these addresses lead off the machine: %s\n",
                     qPrintable(reachable.join(QStringLiteral(", "))));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
};

[[maybe_unused]] const ::testing::Environment *const kOwnNetworkOnly =
    ::testing::AddGlobalTestEnvironment(new OwnNetworkOnly);

} // namespace
