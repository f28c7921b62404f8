// The single-instance guard: first start admitted, later starts refused and
// forwarded, a new start admitted once the first has ended.
#include "app/SingleInstanceGuard.h"
#include "QtTestApp.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        ASSERT_TRUE(dir.isValid());
        name = dir.filePath("guard");
    }

    // A second start runs in a thread of its own, like another process would:
    // the first instance answers from this thread's event loop meanwhile.
    bool StartAnother(bool withArguments)
    {
        auto result = std::async(std::launch::async, [this, withArguments] {
            SingleInstanceGuard other(name);
            bool refused = other.CheckPreviousInstance(withArguments, 3000);
            return refused;
        });
        QElapsedTimer waited;
        waited.start();
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && waited.elapsed() < 10000)
            QCoreApplication::processEvents();
        EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        bool refused = result.get();
        QCoreApplication::processEvents();
        return refused;
    }

    QTemporaryDir dir;
    QString name;
};

TEST_F(GuardTest, FirstStartIsAdmittedLaterStartsAreForwarded)
{
    SingleInstanceGuard first(name);
    EXPECT_FALSE(first.CheckPreviousInstance(false));
    EXPECT_TRUE(first.Admitted());
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);

    EXPECT_TRUE(StartAnother(false));
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_FALSE(spy.takeFirst().at(0).toBool());  // without arguments: come to the front only

    EXPECT_TRUE(StartAnother(true));
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_TRUE(spy.takeFirst().at(0).toBool());  // with arguments: reload the Flash file too
}

TEST_F(GuardTest, NewStartIsAdmittedAfterTheFirstEnded)
{
    {
        SingleInstanceGuard first(name);
        ASSERT_FALSE(first.CheckPreviousInstance(false));
    }
    SingleInstanceGuard next(name);
    EXPECT_FALSE(next.CheckPreviousInstance(true));
    EXPECT_TRUE(next.Admitted());
    next.Release();
    EXPECT_FALSE(next.Admitted());
    SingleInstanceGuard third(name);
    EXPECT_FALSE(third.CheckPreviousInstance(false));
}

TEST_F(GuardTest, SocketLeftByACrashedRunDoesNotBlockTheNextStart)
{
    // A bound socket that nobody listens on: what a killed instance leaves.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    QByteArray path = name.toLocal8Bit();
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    SingleInstanceGuard guard(name);
    EXPECT_FALSE(guard.CheckPreviousInstance(true, 500));
    EXPECT_TRUE(guard.Admitted());
}

TEST_F(GuardTest, JunkFromAnotherProgramIsIgnored)
{
    SingleInstanceGuard first(name);
    ASSERT_FALSE(first.CheckPreviousInstance(false));
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);
    auto done = std::async(std::launch::async, [this] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(2000))
            return false;
        socket.write(QByteArray(200, 'x'));
        socket.waitForBytesWritten(2000);
        socket.waitForDisconnected(2000);
        return true;
    });
    QElapsedTimer waited;
    waited.start();
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && waited.elapsed() < 5000)
        QCoreApplication::processEvents();
    EXPECT_TRUE(done.get());
    EXPECT_EQ(spy.count(), 0);
    // and the guard still answers real requests
    EXPECT_TRUE(StartAnother(true));
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
}

TEST(GuardName, MadeFromProgramPathAndUser)
{
    qputenv("XDG_RUNTIME_DIR", "");
    QString a = SingleInstanceGuard::NameFor("/opt/a/QUELTA-U", "1000");
    EXPECT_EQ(a, SingleInstanceGuard::NameFor("/opt/a/QUELTA-U", "1000"));
    EXPECT_NE(a, SingleInstanceGuard::NameFor("/opt/b/QUELTA-U", "1000"));  // two copies run side by side
    EXPECT_NE(a, SingleInstanceGuard::NameFor("/opt/a/QUELTA-U", "1001"));  // one per user
    EXPECT_TRUE(a.startsWith("QUELTA-U-"));
    EXPECT_FALSE(a.contains('/'));

    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QString inRuntime = SingleInstanceGuard::NameFor("/opt/a/QUELTA-U", "1000");
    EXPECT_TRUE(inRuntime.startsWith(runtime.path() + "/QUELTA-U-"));
    qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
