// The single-instance guard: first start admitted, later starts refused and
// forwarded, a new start admitted once the first has ended; its folder only
// this user's, and nothing another user or a stray program does keeps a
// start from running or the guard from answering.
#include "app/SingleInstanceGuard.h"
#include "QtTestApp.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/UnreadableFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// How long a test waits for a start it runs beside it: far more than any
// start takes, so that only a start that hangs reaches it.
constexpr int StartLimitMs = 15000;

// A raw socket address; false when the path does not fit.
bool Address(const QByteArray& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// A connection to the socket at Path that sends Text and then nothing more;
// -1 when it cannot be made. While the guard's queue is full the guard is
// given time (it runs in this thread) to take connections.
int Connect(const QByteArray& path, const QByteArray& text = {})
{
    sockaddr_un address;
    if (!Address(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int connected = -1;
    WaitFor([&] {
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return connected == 0 || errno != EAGAIN;
    });
    if (connected != 0 || (!text.isEmpty() && ::write(fd, text.constData(), size_t(text.size())) != text.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The other end has closed the connection.
bool ClosedByPeer(int fd)
{
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

// Sets an environment variable (removes it for a null Value) for the life
// of the object, and then puts back what was there.
class TEnvironmentVariable {
public:
    TEnvironmentVariable(const char* name, const char* value) : FName(name), FHad(qEnvironmentVariableIsSet(name))
    {
        FOld = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~TEnvironmentVariable()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

// A child process that runs Work as nobody and then stays until it is
// destroyed (a listener keeps listening). Work makes only system calls (the
// child of a threaded program) and answers null when done, else what failed.
class TNobodyChild {
public:
    explicit TNobodyChild(const std::function<const char*()>& work)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            FSaid = "no pipe";
            return;
        }
        const pid_t parent = ::getpid();
        FPid = ::fork();
        if (FPid == 0) {
            EndWithParent(parent);
            ::close(fds[0]);
            const char* failed = BecomeNobody() ? work() : "cannot become nobody";
            const char* said = failed ? failed : "done";
            (void)!::write(fds[1], said, strlen(said));
            ::close(fds[1]);
            if (failed)
                ::_exit(2);
            ::alarm(120);  // ends on its own should nobody end it
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        if (FPid < 0)
            FSaid = "no child process";
        else
            FSaid = ReadToEnd(fds[0], std::chrono::steady_clock::now() + ChildTimeLimit).value_or("no answer in time");
        ::close(fds[0]);
    }
    ~TNobodyChild()
    {
        if (FPid > 0) {
            int status = 0;
            WaitForChild(FPid, status, std::chrono::milliseconds(0));
        }
    }
    // "done" once the work is done.
    const std::string& Said() const { return FSaid; }

private:
    pid_t FPid = -1;
    std::string FSaid;
};

// This process's descriptors used up, for the life of the object or until
// Free(): a limit just above the highest in use, then filled.
class TDescriptorsUsedUp {
public:
    TDescriptorsUsedUp()
    {
        int highest = 0;
        for (const QString& entry :
             QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            highest = std::max(highest, entry.toInt());
        FLimited = ::getrlimit(RLIMIT_NOFILE, &FOld) == 0;
        rlimit low = FOld;
        low.rlim_cur = rlim_t(highest) + 32;
        FLimited = FLimited && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (any >= 0)
            FFiller.push_back(any);
        for (int fd; any >= 0 && (fd = ::fcntl(any, F_DUPFD_CLOEXEC, 0)) >= 0;)
            FFiller.push_back(fd);
        FError = errno;
    }
    TDescriptorsUsedUp(const TDescriptorsUsedUp&) = delete;
    TDescriptorsUsedUp& operator=(const TDescriptorsUsedUp&) = delete;
    ~TDescriptorsUsedUp() { Free(); }

    void Free()
    {
        for (int fd : FFiller)
            ::close(fd);
        FFiller.clear();
        if (FLimited)
            ::setrlimit(RLIMIT_NOFILE, &FOld);
        FLimited = false;
    }
    // The descriptors that fill the table (a forked child closes them).
    const std::vector<int>& Filler() const { return FFiller; }
    // Why the last one could not be had: EMFILE when they were used up.
    int Error() const { return FError; }

private:
    rlimit FOld{};
    bool FLimited = false;
    std::vector<int> FFiller;
    int FError = 0;
};

// One start beside the running one, in a thread of its own as another
// process would be: the running instance answers from this thread's event
// loop meanwhile. Answers whether the start was told to end, or nothing when
// it had not come back after StartLimitMs; Said, when given, gets the
// start's Refusal() and Problem().
struct TSaid {
    QString Refusal;
    QString Problem;
};
std::optional<bool> StartBeside(const std::function<std::unique_ptr<SingleInstanceGuard>()>& makeGuard,
                                const QStringList& arguments, const QString& folder, int timeoutMs = 3000,
                                TSaid* said = nullptr)
{
    auto result = std::async(std::launch::async, [&] {
        const auto guard = makeGuard();
        const bool ends = guard->CheckPreviousInstance(arguments, folder, timeoutMs);
        if (said)
            *said = {guard->Refusal(), guard->Problem()};
        return ends;
    });
    const bool back = WaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              StartLimitMs);
    if (!back) {
        result.wait();  // bounded: the start's own time limit
        return std::nullopt;
    }
    const bool refused = result.get();
    QCoreApplication::processEvents();
    return refused;
}

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        ASSERT_TRUE(dir.isValid());
        name = dir.filePath("guard");
    }

    std::optional<bool> StartAnother(const QStringList& arguments = {}, const QString& folder = "/home/ann/work",
                                     int timeoutMs = 3000, TSaid* said = nullptr)
    {
        return StartBeside([this] { return std::make_unique<SingleInstanceGuard>(name); }, arguments, folder,
                           timeoutMs, said);
    }

    QTemporaryDir dir;
    QString name;
};

TEST_F(GuardTest, FirstStartIsAdmittedLaterStartsAreForwarded)
{
    SingleInstanceGuard first(name);
    EXPECT_FALSE(first.CheckPreviousInstance({}, "/"));
    EXPECT_TRUE(first.Admitted());
    EXPECT_EQ(first.Problem(), "");
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);

    // Without arguments: come to the front only.
    EXPECT_EQ(StartAnother(), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{QString(), QString()}));

    // With arguments: the first one and the later start's folder, exactly
    // as they were, whatever a path holds.
    const QString odd = "PROJECT=../My Projects/b\u00e4r \"1\"\n=x.prj";
    const QString folder = "/home/ann/Work Dir/\u00fcber";
    EXPECT_EQ(StartAnother({odd, "ignored"}, folder), true);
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
    if (const std::string why = WhyNobodyCannotWriteIn(dir.path().toStdString()); !why.empty())
        GTEST_SKIP() << why;
    sockaddr_un address;
    ASSERT_TRUE(Address(name.toLocal8Bit(), address));
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // System calls only: the child of a threaded program.
        EndWithParent(parent);
        ::close(ready[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || !BecomeNobody() || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        ::close(ready[1]);
        ::alarm(30);  // nobody came: ends on its own
        // Whatever a client sends in two seconds: a request reaching here fails the test.
        const int client = ::accept(fd, nullptr, nullptr);
        char byte;
        timeval wait{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::_exit(client >= 0 && ::read(client, &byte, 1) == 1 ? 1 : 0);
    }
    // Without its own write end the read ends as soon as the child does.
    ::close(ready[1]);
    const std::string said = ReadToEnd(ready[0], std::chrono::steady_clock::now() + ChildTimeLimit).value_or("");
    ::close(ready[0]);
    int status = 0;
    if (said != "r") {
        WaitForChild(child, status, std::chrono::seconds(5));
        FAIL() << "the listener as nobody did not start: it " << HowItEnded(status);
    }

    SingleInstanceGuard guard(name);
    EXPECT_FALSE(guard.CheckPreviousInstance({"PROJECT=/home/ann/secret.prj"}, "/home/ann", 500));
    EXPECT_TRUE(guard.Admitted());
    ASSERT_TRUE(WaitForChild(child, status, std::chrono::seconds(10))) << "the listener was never connected to";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other user's listener got a request, or " << HowItEnded(status);
}

TEST_F(GuardTest, NewStartIsAdmittedAfterTheFirstEnded)
{
    {
        SingleInstanceGuard first(name);
        ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
    }
    EXPECT_FALSE(QFileInfo::exists(name)) << "the name is freed at the end";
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
    sockaddr_un addr;
    ASSERT_TRUE(Address(name.toLocal8Bit(), addr));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    SingleInstanceGuard guard(name);
    EXPECT_FALSE(guard.CheckPreviousInstance({"PROJECT=x.prj"}, "/", 500));
    EXPECT_TRUE(guard.Admitted());
}

TEST_F(GuardTest, AnInstanceThatDoesNotAnswerNeitherEndsNorHoldsUpTheStart)
{
    // This user's program holds the name and never takes a connection (a
    // stopped or hung instance): the start waits its time limit, not more,
    // and runs on its own; the name stays the running program's.
    sockaddr_un address;
    ASSERT_TRUE(Address(name.toLocal8Bit(), address));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    for (const QStringList& arguments : {QStringList{}, QStringList{"PROJECT=x.prj"}}) {
        SingleInstanceGuard guard(name);
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(guard.CheckPreviousInstance(arguments, "/", 500)) << "the start ends for nothing";
        std::printf("[ no answer ] the start went on after %lld ms\n", static_cast<long long>(took.elapsed()));
        EXPECT_FALSE(guard.Admitted());
        EXPECT_TRUE(guard.Problem().startsWith("The single-instance guard is off (")) << guard.Problem().toStdString();
        EXPECT_TRUE(guard.Problem().contains(name)) << guard.Problem().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(name));
    ::close(listener);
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
    EXPECT_TRUE(WaitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_TRUE(done.get());
    EXPECT_EQ(spy.count(), 0);
    // and the guard still answers real requests
    EXPECT_EQ(StartAnother({"PROJECT=x.prj"}), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
}

TEST_F(GuardTest, IdleConnectionsAreClosedAndNeverStopTheGuard)
{
    SingleInstanceGuard first(name);
    ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);
    const QByteArray path = name.toLocal8Bit();

    // Connections that send nothing, or a request without its line end.
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(Connect(path, i % 2 ? QByteArray("QUELTA-U RAI") : QByteArray()));
        ASSERT_GE(idle.back(), 0);
    }
    // A start meanwhile is answered.
    EXPECT_EQ(StartAnother({"PROJECT=x.prj"}), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    spy.clear();
    // The idle ones are closed a few seconds after they were made.
    const bool allClosed = WaitFor(
        [&] { return std::all_of(idle.begin(), idle.end(), [](int fd) { return ClosedByPeer(fd); }); },
        SingleInstanceGuard::IdleLimitMs + StartLimitMs);
    int open = 0;
    for (int fd : idle) {
        open += !ClosedByPeer(fd);
        ::close(fd);
    }
    EXPECT_TRUE(allClosed) << open << " of " << idle.size() << " idle connections still open";
    EXPECT_EQ(spy.count(), 0) << "an unfinished request was taken";

    // Many more than the guard serves at a time come and go.
    int made = 0;
    for (int i = 0; i < 1200; ++i) {
        const int fd = Connect(path, i % 3 == 0 ? QByteArray("junk") : QByteArray());
        made += fd >= 0;
        if (fd >= 0)
            ::close(fd);
        if (i % 20 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(made, 1200);
    EXPECT_EQ(StartAnother({}), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_TRUE(first.Admitted());
}

TEST_F(GuardTest, RunningOutOfDescriptorsDoesNotStopTheGuard)
{
    SingleInstanceGuard first(name);
    ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);
    sockaddr_un address;
    ASSERT_TRUE(Address(name.toLocal8Bit(), address));
    // It has answered a start before, as a running program has (the
    // sanitizers' first checks of its code need descriptors of their own).
    EXPECT_EQ(StartAnother(), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    spy.clear();
    WaitFor([] { return false; }, 200);

    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    TDescriptorsUsedUp usedUp;

    // Another process connects, and stays.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        EndWithParent(parent);
        for (int fd : usedUp.Filler())
            ::close(fd);
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                ::_exit(2);
        }
        ::close(ready[0]);
        (void)!::write(ready[1], "c", 1);
        ::close(ready[1]);
        ::alarm(60);
        for (;;)
            ::pause();
    }
    // Ready once the child has connected (or ended).
    pollfd wait{ready[0], POLLIN, 0};
    const bool connected = child > 0 && ::poll(&wait, 1, StartLimitMs) == 1;
    // The guard meets its connections with no descriptor to take them in.
    QElapsedTimer pumped;
    pumped.start();
    while (pumped.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    usedUp.Free();
    char byte = 0;
    const bool said = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    int status = 0;
    if (child > 0)
        WaitForChild(child, status, std::chrono::milliseconds(0));
    EXPECT_EQ(usedUp.Error(), EMFILE);
    ASSERT_TRUE(connected && said && byte == 'c') << "the child could not connect";

    // Descriptors free again: the guard answers as before.
    EXPECT_EQ(StartAnother({"PROJECT=x.prj"}), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_TRUE(first.Admitted());
}

TEST_F(GuardTest, ARequestTheLaterStartGaveUpOnIsNeverTaken)
{
    // The running instance cannot answer within the later start's time
    // limit: the later start runs on its own, and the running instance,
    // once it gets to the request, must not act on it as well (two windows
    // on one project).
    SingleInstanceGuard first(name);
    ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);
    const QByteArray path = name.toLocal8Bit();

    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held by a blocking call" : "behind idle connections");
        // More than the guard serves at a time: the later start's
        // connection waits in the queue until idle ones are closed.
        std::vector<int> idle;
        for (int i = 0; i < (held ? 0 : 60); ++i)
            if (const int fd = Connect(path); fd >= 0)
                idle.push_back(fd);
        EXPECT_EQ(idle.size(), held ? 0u : 60u);
        // The later start, in a thread of its own.
        QString problem;
        auto later = std::async(std::launch::async, [&] {
            SingleInstanceGuard guard(name);
            const bool ends = guard.CheckPreviousInstance({"PROJECT=/home/ann/Blink.prj"}, "/home/ann", 800);
            problem = guard.Problem();
            return ends;
        });
        const auto back = [&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        if (held)
            later.wait_for(std::chrono::milliseconds(StartLimitMs));  // the event loop stands still meanwhile
        else
            WaitFor(back, StartLimitMs);
        ASSERT_TRUE(back()) << "the later start did not come back";
        EXPECT_FALSE(later.get()) << "the later start must run on its own";
        EXPECT_TRUE(problem.contains("does not answer")) << problem.toStdString();
        // The running instance gets to the request (past the idle ones,
        // which it closes), and drops it.
        WaitFor([&] { return std::all_of(idle.begin(), idle.end(), ClosedByPeer); },
                2 * SingleInstanceGuard::IdleLimitMs + StartLimitMs);
        for (int fd : idle)
            ::close(fd);
        EXPECT_FALSE(spy.wait(1500)) << "a request the later start gave up on was taken";
        EXPECT_EQ(spy.count(), 0);
        // It answers the next start as before.
        EXPECT_EQ(StartAnother({"PROJECT=/home/ann/Next.prj"}), true);
        ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
        EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{"/home/ann/work", "PROJECT=/home/ann/Next.prj"}));
    }
}

TEST_F(GuardTest, TheRunningInstanceActsOnlyOnAConfirmedRequest)
{
    // A later start seen from the running instance's side: it has sent its
    // request and got the answer; what it does next decides.
    SingleInstanceGuard first(name);
    ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);
    const QByteArray path = name.toLocal8Bit();

    struct Case {
        const char* What;
        int WaitMs;         // after the answer, before it goes on
        QByteArray Sends;   // then (nothing: it closes the connection)
        bool Taken;
    };
    const Case cases[] = {
        {"confirms", 300, "TAKE\n", true},
        {"confirms late, before the running instance gives up", SingleInstanceGuard::ConfirmLimitMs - 2500, "TAKE\n",
         true},
        {"closes the connection", 300, {}, false},
        {"sends something else", 300, "NO\n", false},
        {"confirms after the running instance gave up", SingleInstanceGuard::ConfirmLimitMs + 1000, "TAKE\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const int fd = Connect(path, "QUELTA-U RAISE\n");
        ASSERT_GE(fd, 0);
        QByteArray answer;
        WaitFor([&] {
            char bytes[16];
            const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got > 0)
                answer.append(bytes, got);
            return answer.endsWith('\n') || got == 0;
        }, StartLimitMs);
        EXPECT_EQ(answer, "HAVE\n");
        // Not taken before it is confirmed, however long that takes.
        EXPECT_FALSE(spy.wait(c.WaitMs));
        bool sent = false;
        if (!c.Sends.isEmpty())
            sent = ::send(fd, c.Sends.constData(), size_t(c.Sends.size()), MSG_NOSIGNAL) == c.Sends.size();
        ::close(fd);
        if (c.Taken) {
            EXPECT_TRUE(sent);
            ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
            EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{QString(), QString()}));
            EXPECT_FALSE(spy.wait(300)) << "taken twice";
        } else {
            // A late confirmation cannot even be sent: the later start knows
            // it has to run on its own.
            EXPECT_FALSE(sent && c.WaitMs > SingleInstanceGuard::ConfirmLimitMs);
            EXPECT_FALSE(spy.wait(1000));
        }
        spy.clear();
    }
}

TEST_F(GuardTest, ALaterStartThatCannotConnectForItsOwnReasonLeavesTheSocket)
{
    SingleInstanceGuard first(name);
    ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);
    // It has answered a start before (the sanitizers' first checks of its
    // code need descriptors of their own).
    EXPECT_EQ(StartAnother(), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    spy.clear();

    // A later start out of descriptors: it runs on its own, and says why.
    bool ended = true;
    QString problem;
    {
        SingleInstanceGuard later(name);
        TDescriptorsUsedUp usedUp;
        ended = later.CheckPreviousInstance({"PROJECT=x.prj"}, "/", 500);
        usedUp.Free();
        EXPECT_EQ(usedUp.Error(), EMFILE);
        problem = later.Problem();
    }
    EXPECT_FALSE(ended);
    EXPECT_EQ(problem, "The single-instance guard is off (" + name + " cannot be reached: " +
                           QString::fromLocal8Bit(std::strerror(EMFILE)) +
                           "): a later start of QUELTA-U opens a window of its own");
    // The running instance's socket is still there, and answers.
    EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_EQ(StartAnother({"PROJECT=y.prj"}), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{"/home/ann/work", "PROJECT=y.prj"}));
}

TEST_F(GuardTest, AnArgumentTooLongToHandOverEndsTheLaterStartWithoutIt)
{
    SingleInstanceGuard first(name);
    ASSERT_FALSE(first.CheckPreviousInstance({}, "/"));
    QSignalSpy spy(&first, &SingleInstanceGuard::ActivationRequested);
    const QString longest = "/" + QString(4095, 'a');  // 4096 bytes: a path of the longest the system takes

    struct Case {
        QString Argument;
        QString Folder;
        const char* Refusal;  // null: handed over
    };
    const Case cases[] = {
        {"PROJECT=" + longest, "/home/ann", "The argument is too long to hand over to the running QUELTA-U (4104 "
                                            "bytes, at most 4096)"},
        {longest + "\u00e4", "/home/ann", "The argument is too long to hand over to the running QUELTA-U (4098 "
                                          "bytes, at most 4096)"},
        {"Blink.prj", longest + "b", "The folder QUELTA-U was started in is too long to hand over to the running "
                                     "QUELTA-U (4097 bytes, at most 4096)"},
        {longest, longest, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Refusal ? c.Refusal : "handed over");
        TSaid said;
        EXPECT_EQ(StartAnother({c.Argument}, c.Folder, 3000, &said), true) << "the later start must end";
        if (c.Refusal) {
            EXPECT_EQ(said.Refusal, c.Refusal);
            EXPECT_FALSE(spy.wait(1000)) << "the running instance got a request";
        } else {
            EXPECT_EQ(said.Refusal, "");
            ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
            EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{c.Folder, c.Argument}));
        }
    }
    // With nobody to hand over to, such a start is the first, and runs.
    first.Release();
    SingleInstanceGuard alone(name);
    EXPECT_FALSE(alone.CheckPreviousInstance({"PROJECT=" + longest}, "/"));
    EXPECT_TRUE(alone.Admitted());
    EXPECT_EQ(alone.Refusal(), "");
}

// The guard as start-up uses it: its socket in the user's private folder,
// the runtime folder or one it makes in the temporary folder.
class GuardFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        ASSERT_TRUE(temp.isValid());
        // A temporary folder as the system's: anyone may make entries in it.
        ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
        fallback = temp.filePath("quelta-u-" + QString::number(::geteuid()));
        guardName = SingleInstanceGuard::NameFor("/opt/quelta/QUELTA-U", QString::number(::getuid()));
    }

    std::unique_ptr<SingleInstanceGuard> StartUpGuard() const
    {
        return std::make_unique<SingleInstanceGuard>(TPrivateFolder::ForThisUser(), guardName);
    }

    // The folder's owner and mode, or "missing".
    static std::string Look(const QString& path)
    {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return "missing";
        return std::to_string(st.st_uid) + " " + std::to_string(st.st_mode);
    }

    QTemporaryDir temp;
    TEnvironmentVariable tmpdir{"TMPDIR", nullptr};
    TEnvironmentVariable runtime{"XDG_RUNTIME_DIR", nullptr};
    QString fallback;
    QString guardName;
};

TEST_F(GuardFolderTest, TheRuntimeFolderOnlyWhenItIsPrivateElseOneMadeInTheTemporaryFolder)
{
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const QString open = temp.filePath("open"), link = temp.filePath("link"), theirs = temp.filePath("theirs");
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(own.path(), link));
    ASSERT_TRUE(QDir().mkdir(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0700), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), NobodyUser, NobodyGroup), 0);
    }

    struct Case {
        const char* What;
        std::optional<QString> Runtime;  // XDG_RUNTIME_DIR; nothing: unset
        bool RuntimeUsed;
    };
    const Case cases[] = {
        {"a private folder of this user", own.path(), true},
        {"unset", std::nullopt, false},
        {"empty", QString(), false},
        {"a relative path", "run/user", false},
        {"missing", temp.filePath("missing"), false},
        {"a folder others may enter", open, false},
        {"a link to a private folder", link, false},
        {"another user's folder (su without -)", theirs, !root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QDir(fallback).removeRecursively();
        if (c.Runtime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.Runtime));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const std::string before = Look(c.Runtime.value_or(""));

        const TPrivateFolder folder = TPrivateFolder::ForThisUser();
        ASSERT_TRUE(folder.Usable()) << folder.Problem().toStdString();
        EXPECT_EQ(folder.Path(), c.RuntimeUsed ? *c.Runtime : fallback);
        EXPECT_EQ(Look(fallback), c.RuntimeUsed ? "missing" : std::to_string(::geteuid()) + " " +
                                                                   std::to_string(S_IFDIR | 0700));
        // and the start-up's guard listens there, and nowhere else
        auto guard = StartUpGuard();
        EXPECT_FALSE(guard->CheckPreviousInstance({}, "/"));
        EXPECT_TRUE(guard->Admitted()) << guard->Problem().toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(folder.Path()).filePath(guardName)));
        guard.reset();
        EXPECT_EQ(Look(c.Runtime.value_or("")), before) << "the runtime folder was changed";
    }
    EXPECT_FALSE(QFileInfo::exists(own.filePath(guardName)));
}

TEST_F(GuardFolderTest, ASecondStartHandsOverThroughTheFolderItMakes)
{
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    auto first = StartUpGuard();
    ASSERT_FALSE(first->CheckPreviousInstance({}, "/"));
    ASSERT_TRUE(first->Admitted()) << first->Problem().toStdString();
    QSignalSpy spy(first.get(), &SingleInstanceGuard::ActivationRequested);

    EXPECT_EQ(StartBeside([this] { return StartUpGuard(); }, {"PROJECT=Blink.prj"}, "/home/ann"), true);
    ASSERT_TRUE(spy.count() == 1 || spy.wait(10000));
    EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{"/home/ann", "PROJECT=Blink.prj"}));
    // Only this user may enter the folder, or reach the socket in it.
    EXPECT_EQ(Look(fallback), std::to_string(::geteuid()) + " " + std::to_string(S_IFDIR | 0700));
    EXPECT_EQ(QDir(fallback).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{guardName});
    EXPECT_EQ(Look(QDir(fallback).filePath(guardName)), std::to_string(::geteuid()) + " " + std::to_string(S_IFSOCK | 0600));
}

TEST_F(GuardFolderTest, MessagesNameTheSocketAsTheUserKnowsIt)
{
    // The guard reaches its socket through the folder's open descriptor;
    // what it says names the folder by its path.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    ASSERT_TRUE(StartUpGuard() != nullptr);  // makes the folder
    const QString socketPath = QDir(fallback).filePath(guardName);
    // This user's program that holds the name and never answers.
    sockaddr_un address;
    ASSERT_TRUE(Address(QFile::encodeName(socketPath), address));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    auto guard = StartUpGuard();
    EXPECT_FALSE(guard->CheckPreviousInstance({}, "/", 300));
    EXPECT_EQ(guard->Problem(), "The single-instance guard is off (" + socketPath +
                                    " is held by a program that does not answer): a later start of QUELTA-U opens "
                                    "a window of its own");
    ::close(listener);
}

TEST_F(GuardFolderTest, WhateverAnotherUserPutsUnderTheFolderNameTheStartRuns)
{
    // Another user of the machine takes the name of the folder first: the
    // start neither ends nor waits for it, and says so for the status log.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make entries as another user";
    if (const std::string why = WhyNobodyCannotWriteIn(temp.path().toStdString()); !why.empty())
        GTEST_SKIP() << why;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QTemporaryDir own;  // a private folder of this user, for a link to point at
    ASSERT_TRUE(own.isValid());
    const QByteArray path = QFile::encodeName(fallback), target = QFile::encodeName(own.path());
    sockaddr_un address;
    ASSERT_TRUE(Address(path, address));

    struct Case {
        const char* What;
        std::function<const char*()> Make;  // as nobody, system calls only
        const char* Says;
    };
    const Case cases[] = {
        {"a folder of its own", [&] { return ::mkdir(path.constData(), 0700) == 0 ? nullptr : "mkdir"; },
         "belongs to another user (uid 65534)"},
        {"a folder anyone may enter",
         [&] { return ::mkdir(path.constData(), 0777) == 0 && ::chmod(path.constData(), 0777) == 0 ? nullptr : "mkdir"; },
         "belongs to another user (uid 65534)"},
        {"a file", [&] { return ::close(::open(path.constData(), O_CREAT | O_WRONLY, 0644)) == 0 ? nullptr : "open"; },
         "is not a folder"},
        {"a link to this user's own private folder",
         [&] { return ::symlink(target.constData(), path.constData()) == 0 ? nullptr : "symlink"; }, "is a link"},
        {"a socket that never takes a connection",
         [&]() -> const char* {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                            ::listen(fd, 0) == 0
                        ? nullptr
                        : "listen";
         },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TNobodyChild other(c.Make);
        ASSERT_EQ(other.Said(), "done");
        const std::string before = Look(fallback);

        // The runtime folder unset, or one others may enter.
        for (const QByteArray& runtime : {QByteArray(), QFile::encodeName(temp.path())}) {
            TEnvironmentVariable runtimeDir("XDG_RUNTIME_DIR", runtime.isNull() ? nullptr : runtime.constData());
            auto guard = StartUpGuard();
            QElapsedTimer took;
            took.start();
            std::optional<bool> ends;
            auto check = std::async(std::launch::async, [&] { return guard->CheckPreviousInstance({"PROJECT=x.prj"}, "/", 3000); });
            if (check.wait_for(std::chrono::milliseconds(StartLimitMs)) == std::future_status::ready)
                ends = check.get();
            else
                check.wait();
            std::printf("[ name taken ] %s: the start went on after %lld ms\n", c.What,
                        static_cast<long long>(took.elapsed()));
            EXPECT_EQ(ends, false) << "the start must go on, at once";
            EXPECT_FALSE(guard->Admitted());
            EXPECT_EQ(guard->Problem(), "The single-instance guard is off (" + fallback + " " + c.Says +
                                            "): a later start of QUELTA-U opens a window of its own");
        }
        // What the other user made is left as it was.
        EXPECT_EQ(Look(fallback), before);
        QFile::remove(fallback);
        QDir(fallback).removeRecursively();
        ::rmdir(path.constData());
    }
}

// The real program started beside a running instance (this test's guard,
// under the program's own name in a runtime folder of the test's): a later
// start in a folder it cannot read back.
class LaterStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        ASSERT_TRUE(runtime.isValid() && config.isValid() && work.isValid());
        const QString program = QFileInfo(QUELTA_EXE).canonicalFilePath();
        running = std::make_unique<SingleInstanceGuard>(
            TPrivateFolder::Open(runtime.path(), false),
            SingleInstanceGuard::NameFor(program, QString::number(::getuid())));
        ASSERT_FALSE(running->CheckPreviousInstance({}, "/"));
        ASSERT_TRUE(running->Admitted()) << running->Problem().toStdString();
    }

    struct TEnd {
        int Status = -1;  // -1: killed at the time limit
        std::string Errors;
    };
    // QUELTA-U with Argument, started in the folder open as Folder; this
    // thread's event loop serves the running instance meanwhile.
    TEnd StartIn(int folder, const std::string& argument)
    {
        const std::string errors = QDir(work.path()).filePath("stderr.txt").toStdString();
        std::vector<std::string> all = {QUELTA_EXE, argument};
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.path().toStdString(),
                                                "XDG_CONFIG_HOME=" + config.path().toStdString(),
                                                "QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0"};
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view set(*entry);
            if (std::none_of(environment.begin(), environment.begin() + 4, [&](const std::string& own) {
                    return set.substr(0, set.find('=') + 1) == own.substr(0, own.find('=') + 1);
                }))
                environment.emplace_back(set);
        }
        std::vector<char*> argv, envp;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addfchdir_np(&actions, folder);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, QUELTA_EXE, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        TEnd end;
        if (spawned != 0)
            return end;
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, StartLimitMs);
        if (!ended)
            WaitForChild(pid, status, std::chrono::milliseconds(0));  // killed
        else if (WIFEXITED(status))
            end.Status = WEXITSTATUS(status);
        QFile file(QString::fromStdString(errors));
        if (file.open(QIODevice::ReadOnly))
            end.Errors = file.readAll().toStdString();
        // Whatever it handed over is here by now.
        QCoreApplication::processEvents();
        return end;
    }

    QTemporaryDir runtime, config, work;
    std::unique_ptr<SingleInstanceGuard> running;
};

TEST_F(LaterStartTest, AStartFolderThatCannotBeReadBackHandsNoRelativeNameOver)
{
    QSignalSpy spy(running.get(), &SingleInstanceGuard::ActivationRequested);
    using TKind = TUnreadableFolder::TKind;
    const std::string deleted = "it was deleted", tooLong = "its path is longer than the system takes";
    struct Case {
        TKind Kind;
        std::string Argument;
        std::string Why;  // empty: a full path, handed over as it is
    };
    const Case cases[] = {
        {TKind::Deleted, "Blink.prj", deleted},
        {TKind::Deleted, "PROJECT=Blink.prj", deleted},
        {TKind::Deleted, "Blink.cproj", deleted},
        {TKind::TooLong, "Blink.prj", tooLong},  // there, but not by any path
        {TKind::TooLong, "PROJECT=Blink.prj", tooLong},
        {TKind::Deleted, "PROJECT=/home/ann/Blink.prj", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Argument + (c.Kind == TKind::Deleted ? " in a deleted folder" : " in a folder too long"));
        const TUnreadableFolder folder(c.Kind, work.path().toStdString(), {"Blink.prj", "Blink.cproj"});
        ASSERT_TRUE(folder.Made());
        const TEnd end = StartIn(folder.Fd(), c.Argument);
        if (c.Why.empty()) {
            EXPECT_EQ(end.Status, 0) << end.Errors;
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{"", QString::fromStdString(c.Argument)}));
            continue;
        }
        EXPECT_EQ(end.Status, 1);
        EXPECT_NE(end.Errors.find("QUELTA-U: The project \"" + c.Argument +
                                  "\" is named by a relative path, and the folder QUELTA-U was started in cannot be "
                                  "read back (" + c.Why + "): nothing was handed over to the running QUELTA-U\n"),
                  std::string::npos)
            << end.Errors;
        EXPECT_EQ(spy.count(), 0) << "the running instance was given "
                                  << spy.value(0).value(1).toString().toStdString();
        spy.clear();
    }

    // A start in a folder that is there hands the same names over by their full paths.
    const QString here = QFileInfo(work.path()).canonicalFilePath();
    { std::ofstream(QDir(here).filePath("Blink.prj").toStdString()) << "[CONFIG]\r\n"; }
    const int folder = ::open(QFile::encodeName(here).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const QString& form : {QString(), QString("PROJECT=")}) {
        SCOPED_TRACE(form.toStdString() + "Blink.prj in a folder that is there");
        const TEnd end = StartIn(folder, (form + "Blink.prj").toStdString());
        EXPECT_EQ(end.Status, 0) << end.Errors;
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.takeFirst(), (QList<QVariant>{here, form + here + "/Blink.prj"}));
    }
    ::close(folder);
}

TEST(GuardName, MadeFromProgramPathAndUser)
{
    QString a = SingleInstanceGuard::NameFor("/opt/a/QUELTA-U", "1000");
    EXPECT_EQ(a, SingleInstanceGuard::NameFor("/opt/a/QUELTA-U", "1000"));
    EXPECT_NE(a, SingleInstanceGuard::NameFor("/opt/b/QUELTA-U", "1000"));  // two copies run side by side
    EXPECT_NE(a, SingleInstanceGuard::NameFor("/opt/a/QUELTA-U", "1001"));  // one per user
    EXPECT_TRUE(a.startsWith("QUELTA-U-"));
    EXPECT_FALSE(a.contains('/'));
}

}  // namespace
