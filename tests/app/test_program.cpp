// The real QUELTA-U program: a second start hands over to the first and
// ends; once the first has gone, a new start runs; --help prints the
// command line.
#include "QtTestApp.h"
#include "tests/base/ChildProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        ASSERT_TRUE(runtime.isValid() && config.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
    }

    void Launch(QProcess& process, const QStringList& arguments = {},
                QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(channels);
        EndWithTest(process);
        process.start(QUELTA_EXE, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // A test stopped at its time limit leaves no process running.
    static void EndWithTest(QProcess& process)
    {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }

    // The running instance's socket appears in the runtime folder (or in
    // Folder).
    bool WaitForSocket(QString folder = {})
    {
        if (folder.isEmpty())
            folder = runtime.path();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (!QDir(folder).entryList({"QUELTA-U-*"}, QDir::System).isEmpty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // What a process writes on its current read channel up to its first line
    // end (at most 20 s; less when it ends first).
    static QByteArray FirstLine(QProcess& process)
    {
        QByteArray text;
        QElapsedTimer timer;
        timer.start();
        while (!text.contains('\n') && timer.elapsed() < 20000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            text += process.readAll();
        }
        return text + process.readAll();
    }

    // The first start listens in SocketFolder; later starts hand over; once
    // it has been killed a new start runs.
    void HandOverAndRestart(const QString& socketFolder);

    QTemporaryDir runtime;
    QTemporaryDir config;
    QProcessEnvironment env;
};

TEST_F(ProgramTest, SecondStartHandsOverAndEnds)
{
    // In the runtime folder, and without one (sudo, cron): in a folder it
    // makes for itself in the temporary folder.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    for (const bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime ? "XDG_RUNTIME_DIR set" : "XDG_RUNTIME_DIR unset");
        if (!withRuntime) {
            env.remove("XDG_RUNTIME_DIR");
            env.insert("TMPDIR", temp.path());
        }
        HandOverAndRestart(withRuntime ? runtime.path() : temp.filePath("quelta-u-" + QString::number(::geteuid())));
    }
}

void ProgramTest::HandOverAndRestart(const QString& socketFolder)
{
    QProcess first;
    Launch(first);
    ASSERT_TRUE(WaitForSocket(socketFolder));

    for (const QStringList& arguments : {QStringList{}, QStringList{"PROJECT=/nowhere/Blink.prj"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess second;
        Launch(second, arguments);
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(first.state(), QProcess::Running);
    }

    // The first instance is killed: its socket is left behind, and the next
    // start must still be admitted and keep running.
    first.kill();
    first.waitForFinished(10000);
    QProcess next;
    Launch(next);
    EXPECT_FALSE(next.waitForFinished(3000));
    EXPECT_EQ(next.state(), QProcess::Running);
    next.kill();
    next.waitForFinished(10000);
}

TEST_F(ProgramTest, HelpPrintsTheCommandLineAndEndsWithoutAWindow)
{
    // No display at all: a start that came as far as the application object
    // would fail for want of one, so ending well shows that it never did.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(variable);
    for (const char* asked : {"--help", "-h"}) {
        SCOPED_TRACE(asked);
        QProcess help;
        help.setProcessEnvironment(env);
        help.start(QUELTA_EXE, {asked, "PROJECT=/nowhere/Blink.prj"});
        ASSERT_TRUE(help.waitForStarted(10000));
        ASSERT_TRUE(help.waitForFinished(20000)) << "still running 20 s after the start";
        EXPECT_EQ(help.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(help.exitCode(), 0);
        const std::string printed = help.readAllStandardOutput().toStdString();
        EXPECT_EQ(printed.rfind("Usage: QUELTA-U [PROJECT=<project file> | <project file> | <IDE project>]\n", 0), 0u)
            << printed;
        EXPECT_NE(printed.find("-h, --help"), std::string::npos) << printed;
        EXPECT_EQ(help.readAllStandardError().toStdString(), "");
        // No settings written, no single-instance socket made.
        const auto everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden;
        EXPECT_TRUE(QDir(config.path()).isEmpty(everything));
        EXPECT_TRUE(QDir(runtime.path()).isEmpty(everything));
    }
}

TEST_F(ProgramTest, AStartRunsWhenAnotherUserTookItsGuardFolder)
{
    // Without a runtime folder the guard's folder is made in the temporary
    // folder, where another user can take its name first: the program
    // starts all the same, and says that the guard is off.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make an entry as another user";
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
    if (const std::string why = WhyNobodyCannotWriteIn(temp.path().toStdString()); !why.empty())
        GTEST_SKIP() << why;
    const QString taken = temp.filePath("quelta-u-" + QString::number(::geteuid()));
    const std::string made = RunInChild(
        [&] { return ::mkdir(QFile::encodeName(taken).constData(), 0700) == 0 ? std::string() : std::string("mkdir"); },
        true);
    ASSERT_EQ(made, "");
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", temp.path());

    QProcess program;
    Launch(program, {}, QProcess::SeparateChannels);
    program.setReadChannel(QProcess::StandardError);
    // (Qt may say first that it has no runtime folder either.)
    QByteArray printed;
    QElapsedTimer timer;
    timer.start();
    while (!printed.contains("QUELTA-U: ") && timer.elapsed() < 20000 && program.state() == QProcess::Running)
        printed += FirstLine(program);
    const QByteArray said = printed.mid(printed.indexOf("QUELTA-U: "));
    EXPECT_TRUE(said.startsWith("QUELTA-U: The single-instance guard is off (" + QFile::encodeName(taken) +
                                " belongs to another user (uid 65534)): a later start of QUELTA-U opens a window "
                                "of its own\n"))
        << printed.toStdString();
    // It runs on, its window open, not held up by the box of a failed start.
    EXPECT_FALSE(program.waitForFinished(1500));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(10000);
}

TEST_F(ProgramTest, EndSignalsEndItAsExitDoesWithTheSettingsStored)
{
    // A fresh start on the simulator: the start-up shows its notes, which
    // wait for the user; the signal ends the program all the same. A second
    // signal (a desktop that ends its programs twice, an impatient Ctrl+C)
    // comes while the first one's shutdown runs, or after it, and is ignored.
    env.insert("QUELTA_SIMULATOR", "ATmega128");
    constexpr int EveryMs = -1;  // the second signal again every millisecond until the program has ended
    struct Case {
        int First;
        int Second;  // 0: none
        int AfterMs;
    };
    for (const Case c : {Case{SIGTERM, 0, 0}, Case{SIGHUP, 0, 0}, Case{SIGINT, 0, 0}, Case{SIGTERM, SIGTERM, 30},
                         Case{SIGINT, SIGHUP, 5}, Case{SIGTERM, SIGTERM, EveryMs}, Case{SIGHUP, SIGINT, EveryMs}}) {
        SCOPED_TRACE(testing::Message() << c.First << " then " << c.Second << " after " << c.AfterMs << " ms");
        QDir(config.path()).removeRecursively();
        QDir().mkpath(config.path());
        QProcess program;
        Launch(program);
        ASSERT_TRUE(WaitForSocket());
        const auto pid = static_cast<pid_t>(program.processId());
        ::kill(pid, c.First);
        bool ended = false;
        if (c.AfterMs == EveryMs) {
            // The process is reaped only inside waitForFinished, so pid still
            // names it for every kill of the loop.
            QElapsedTimer timer;
            timer.start();
            while (!(ended = program.waitForFinished(1)) && timer.elapsed() < 20000)
                ::kill(pid, c.Second);
        } else if (c.Second != 0) {
            QThread::msleep(c.AfterMs);
            ::kill(pid, c.Second);
        }
        ASSERT_TRUE(ended || program.waitForFinished(20000)) << "still running 20 s after the signal";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // The environment as Exit saves it: ECRregister is written only then.
        QByteArray environment;
        QDirIterator files(config.path(), {"ENVIRONMENT.ini"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                environment += file.readAll();
        }
        EXPECT_TRUE(environment.contains("ECRregister=")) << environment.toStdString();
        EXPECT_TRUE(environment.contains("LASTHARDWARE=QUELTA-U")) << environment.toStdString();
    }
}

TEST_F(ProgramTest, AnUnknownSimulatorNameIsShownInABoxThatWaitsForTheUser)
{
    env.insert("QUELTA_SIMULATOR", "ATmega999");
    QProcess start;
    Launch(start, {}, QProcess::SeparateChannels);
    start.setReadChannel(QProcess::StandardError);
    const QByteArray printed = FirstLine(start);
    // The terminal gets the message with the names the simulator knows ...
    EXPECT_TRUE(printed.contains("no simulated target named \"ATmega999\"")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("ATmega128")) << printed.toStdString();
    // ... and the program does not vanish: its box waits on the desktop.
    EXPECT_FALSE(start.waitForFinished(1500));
    EXPECT_EQ(start.state(), QProcess::Running);
    start.kill();
    start.waitForFinished(10000);
}

TEST_F(ProgramTest, TheStartFailureBoxEndsOnTheEndSignals)
{
    // A logout, kill or Ctrl+C ends the box of a failed start, and the
    // program with it, as it ends the window; the status is a failed start's.
    // (Relvo, waiting for the program, would otherwise wait with it.)
    env.insert("QUELTA_SIMULATOR", "ATmega999");
    const std::vector<std::vector<int>> cases{{SIGTERM}, {SIGINT}, {SIGHUP}, {SIGTERM, SIGTERM}};
    for (const std::vector<int>& sent : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << sent.front() << " sent " << sent.size() << " time(s)");
        QProcess start;
        Launch(start, {}, QProcess::SeparateChannels);
        start.setReadChannel(QProcess::StandardError);
        const QByteArray printed = FirstLine(start);
        ASSERT_TRUE(printed.contains("no simulated target named \"ATmega999\"")) << printed.toStdString();
        // The box is shown right after the line; give it a moment to be up.
        EXPECT_FALSE(start.waitForFinished(500));
        for (const int signal : sent) {
            ::kill(static_cast<pid_t>(start.processId()), signal);
            QThread::msleep(20);
        }
        ASSERT_TRUE(start.waitForFinished(20000)) << "the box is still there 20 s after the signal";
        EXPECT_EQ(start.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(start.exitCode(), 1);
    }
}

TEST_F(ProgramTest, AnArgumentTooLongToHandOverIsRefusedByTheLaterStart)
{
    QProcess first;
    Launch(first);
    ASSERT_TRUE(WaitForSocket());
    QProcess second;
    Launch(second, {"PROJECT=/" + QString(5000, 'a') + ".prj"}, QProcess::SeparateChannels);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    const QByteArray said = second.readAllStandardError();
    EXPECT_TRUE(said.contains("QUELTA-U: The argument is too long to hand over to the running QUELTA-U (5013 bytes, "
                              "at most 4096)\n"))
        << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

TEST_F(ProgramTest, CaptionsOnAnXDesktopAreTheWindowsOwn)
{
    // A real X server: the caption the window manager gets is what Qt makes
    // of the window title, which the offscreen platform never shows.
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
    if (xvfb.isEmpty() || xwininfo.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xwininfo (scripts/deps.sh test installs them)";
    // Servers started at the same moment elsewhere on the machine can leave
    // the display one of them named unreachable: the program starts only
    // once a client has reached it, and a few fresh servers are tried. The
    // server must not reset when that client leaves: a program connecting
    // while it resets (slow on a loaded machine) would find no display.
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    EndWithTest(server);
    QString display;
    auto stopServer = [&server] {
        server.terminate();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished(10000);
        }
    };
    for (int attempt = 0; attempt < 3 && display.isEmpty(); ++attempt) {
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        ASSERT_TRUE(server.waitForStarted(10000));
        const QString named = ":" + QString::fromLatin1(FirstLine(server)).trimmed();
        QProcessEnvironment probeEnv = env;
        probeEnv.insert("DISPLAY", named);
        QElapsedTimer waited;
        waited.start();
        while (named.size() > 1 && display.isEmpty() && waited.elapsed() < 10000) {
            QProcess probe;
            probe.setProcessEnvironment(probeEnv);
            probe.start(xwininfo, {"-root"});
            if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                display = named;
            else
                QThread::msleep(100);
        }
        if (display.isEmpty())
            stopServer();
    }
    ASSERT_FALSE(display.isEmpty()) << "no Xvfb display took a client in 3 tries: "
                                    << server.readAllStandardError().toStdString();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUELTA_SIMULATOR", "ATmega128");
    QProcess program;
    Launch(program);

    // The main window, and the different-device prompt (the simulated
    // ATmega128 is not the first device a fresh start selects); a program
    // that ends is seen at once.
    QString names;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && program.state() == QProcess::Running &&
           !(names.contains("\"QUELTA\"") && names.contains("Different Device Detected!"))) {
        QProcess list;
        list.setProcessEnvironment(env);
        list.start(xwininfo, {"-root", "-tree"});
        list.waitForFinished(5000);
        names = QString::fromLocal8Bit(list.readAllStandardOutput());
        program.waitForFinished(100);
    }
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended: exit code " << program.exitCode();
    EXPECT_TRUE(names.contains("\"QUELTA\":")) << names.toStdString();
    EXPECT_TRUE(names.contains("\"Different Device Detected!\":")) << names.toStdString();
    EXPECT_FALSE(names.contains(QString::fromUtf8(" \u2014 QUELTA-U"))) << names.toStdString();
    program.kill();
    program.waitForFinished(10000);
    // Ended, not killed: a killed server leaves its display's lock and
    // socket behind for the next server to take over.
    stopServer();
}

}  // namespace
