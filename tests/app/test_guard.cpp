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
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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
    bool StartAnother(const QStringList& arguments = {}, const QString& folder = "/home/ann/work")
    {
        auto result = std::async(std::launch::async, [this, arguments, folder] {
            SingleInstanceGuard other(name);
            bool refused = other.CheckPreviousInstance(arguments, folder, 3000);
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
    EXPECT_FALSE(first.CheckPreviousInstance({}, "/"));
    EXPECT_TRUE(first.Admitted());
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);

    // Without arguments: come to the front only.
    EXPECT_TRUE(StartAnother());
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{QString(), QString()}));

    // With arguments: the first one and the later start's folder, exactly
    // as they were, whatever a path holds.
    const QString odd = "PROJECT=../My Projects/b\u00e4r \"1\"\n=x.prj";
    const QString folder = "/home/ann/Work Dir/\u00fcber";
    EXPECT_TRUE(StartAnother({odd, "ignored"}, folder));
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{folder, odd}));
}

TEST_F(GuardTest, OnlyAPeerOfTheSameUserIsTalkedTo)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(SingleInstanceGuard::PeerIsThisUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(SingleInstanceGuard::PeerIsThisUser(-1));

    // Another user's program listening under the name is told nothing:
    // this start takes the name over and runs.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as another user";
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const QByteArray path = name.toLocal8Bit();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Raw system calls only: the child of a threaded program.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.constData(), path.size());
        if (fd < 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        // Whatever a client sends in two seconds: a request reaching here fails the test.
        int client = ::accept(fd, nullptr, nullptr);
        char byte;
        timeval wait{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::_exit(client >= 0 && ::read(client, &byte, 1) == 1 ? 1 : 0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    SingleInstanceGuard guard(name);
    EXPECT_FALSE(guard.CheckPreviousInstance({"PROJECT=/home/ann/secret.prj"}, "/home/ann", 500));
    EXPECT_TRUE(guard.Admitted());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's listener got a request";
}

TEST_F(GuardTest, NewStartIsAdmittedAfterTheFirstEnded)
{
    {
        SingleInstanceGuard first(name);
        ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
    }
    SingleInstanceGuard next(name);
    EXPECT_FALSE(next.CheckPreviousInstance({"PROJECT=x.prj"}, "/"));
    EXPECT_TRUE(next.Admitted());
    next.Release();
    EXPECT_FALSE(next.Admitted());
    SingleInstanceGuard third(name);
    EXPECT_FALSE(third.CheckPreviousInstance({}, "/"));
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
    EXPECT_FALSE(guard.CheckPreviousInstance({"PROJECT=x.prj"}, "/", 500));
    EXPECT_TRUE(guard.Admitted());
}

TEST_F(GuardTest, JunkFromAnotherProgramIsIgnored)
{
    SingleInstanceGuard first(name);
    ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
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
    EXPECT_TRUE(StartAnother({"PROJECT=x.prj"}));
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
