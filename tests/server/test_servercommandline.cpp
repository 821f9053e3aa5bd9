// knotlattice-repository's command line: its data file, seeding, adding users, its options,
// its log, and how it stops.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <sqlite3.h>
#include <unistd.h>

namespace {

// The outcome of one run of the program. exitCode stays -1 when the program did not start or did
// not finish in time, and becomes -2 when it ended other than by a normal exit.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end with `input` on standard input.
Run run(const QStringList& arguments, const QByteArray& input = QByteArray(),
        const QString& folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(ServerProcess::program(), arguments);
    Run r;
    // Waits up to 30 seconds to start and up to 30 more to finish. A program that does not start
    // yields a Run with exitCode -1 and no output.
    if (!process.waitForStarted(30000))
        return r;
    // Closing standard input right after writing gives the program end-of-file. A password read
    // from it therefore ends where the input ends, and an empty input gives end-of-file at once,
    // which the addUser test relies on for its "no password" case.
    process.write(input);
    process.closeWriteChannel();
    // A program still running after 30 seconds is killed and reaped. Its Run keeps exitCode -1, so
    // any comparison with an expected code fails.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
        return r;
    }
    // A crash or kill is reported as -2, so it cannot pass for the codes the tests expect: 0, 1 or
    // 2.
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

// Asks the running server for a user's uid, with name and password base64-encoded in the query.
// Only the body is returned. Tests compare it with the uid as text for a match, or with an empty
// array for a refused login.
QByteArray logIn(quint16 port, const QByteArray& name, const QByteArray& password)
{
    return RawHttp::exchange(port, RawHttp::get("get_uid&name=" + name.toBase64() +
                                                "&pass=" + password.toBase64()))
        .body;
}

} // namespace

class TestServerCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void badArguments_data();
    void badArguments();
    void addUser();
    void addUserPasswordBound_data();
    void addUserPasswordBound();
    void seedOnlyIntoAnEmptyDatabase();
    void seedRefusedWhole_data();
    void seedRefusedWhole();
    void keepsItsDataAcrossRestarts();
    void defaultDataFileIsInTheUsersDataFolder();
    void refusesAFileThatIsNotItsDatabase_data();
    void refusesAFileThatIsNotItsDatabase();
    void portInUse();
    void refusesToStartWithOneReason_data();
    void refusesToStartWithOneReason();
    void stopsOnTerminate_data();
    void stopsOnTerminate();
    void logHasOneEscapedLinePerRequest();
};

// Each row is a command line that must be refused with exit code 2 and the given text on standard
// error. The rows cover zero, negative and non-numeric values, names that are empty or carry a
// blank or a line feed, a misspelt option, and an option with no value after it.
void TestServerCommandLine::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no cap") << QStringList{"--max-connections", "0"} << 2
                            << "--max-connections needs a number";
    QTest::newRow("per address no number")
        << QStringList{"--max-per-address", "-1"} << 2 << "--max-per-address needs a number";
    QTest::newRow("timeout no number")
        << QStringList{"--idle-timeout", "soon"} << 2 << "--idle-timeout needs a number";
    QTest::newRow("timeout zero") << QStringList{"--idle-timeout", "0"} << 2
                                  << "--idle-timeout needs a number";
    QTest::newRow("user name empty")
        << QStringList{"--add-user", ""} << 2 << "--add-user needs a name";
    QTest::newRow("user name with a blank around it")
        << QStringList{"--add-user", "ann "} << 2 << "--add-user needs a name";
    QTest::newRow("user name with a line feed")
        << QStringList{"--add-user", "ann\nroot"} << 2 << "--add-user needs a name";
    QTest::newRow("unknown option")
        << QStringList{"--max-conections", "8"} << 2 << "Unknown option 'max-conections'";
    QTest::newRow("option without its value")
        << QStringList{"--idle-timeout"} << 2 << "Missing value after '--idle-timeout'";
}

void TestServerCommandLine::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("repository.sqlite"));
    // The port and the data file in a fresh folder come first and are valid, so the refusal can
    // only come from the row's own arguments.
    const Run r = run(QStringList{"--port", "0", "--data", data} + arguments);
    QCOMPARE(r.exitCode, exitCode);
    // Standard error doubles as the failure message, so a mismatch shows what the program actually
    // printed.
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    // Nothing was made of a refused command line.
    QVERIFY(!QFile::exists(data));
}

void TestServerCommandLine::addUser()
{
    // The server is started only after every user has been added, so each --add-user run works on
    // the data file alone.
    ServerProcess server;
    const QString data = server.dataFile();
    // The password is read from standard input up to the line feed. The first user added gets uid
    // 1, as the output shows.
    const Run added = run({"--data", data, "--add-user", "carol"}, "s3cret pass\n");
    QCOMPARE(added.exitCode, 0);
    QVERIFY2(added.out.contains("Added user carol (uid 1)"), added.out.constData());
    // Adding a name that already exists exits with 1, and the new password is not stored: the
    // later login with "other" gets an empty body.
    const Run again = run({"--data", data, "--add-user", "carol"}, "other\n");
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains("a user carol exists already"), again.err.constData());
    // Empty input means no password, so this exits with 1 and dave is never added. His login below
    // therefore fails.
    const Run empty = run({"--data", data, "--add-user", "dave"}, "");
    QCOMPARE(empty.exitCode, 1);
    QVERIFY2(empty.err.contains("no password"), empty.err.constData());
    // The name holds a non-ASCII letter, blanks inside it and an ampersand. The password ends in
    // CR LF, and the login below uses the same bytes without the CR, so both line-ending bytes are
    // stripped. As the second user added, it gets uid 2.
    const Run dave = run({"--data", data, "--add-user", "Zo\u00eb & Co"}, "p\xc3\xa4ss\r\n");
    QCOMPARE(dave.exitCode, 0);

    QVERIFY(server.start());
    // A correct password gives the uid as text. A wrong password, or a user that was never added,
    // gives an empty body.
    QCOMPARE(logIn(server.port(), "carol", "s3cret pass"), QByteArray("1"));
    QCOMPARE(logIn(server.port(), "carol", "other"), QByteArray());
    QCOMPARE(logIn(server.port(), "Zo\xc3\xab & Co", "p\xc3\xa4ss"), QByteArray("2"));
    QCOMPARE(logIn(server.port(), "dave", ""), QByteArray());
    QVERIFY(server.stop());
    // Stored as a digest only.
    for (const QString& name : QDir(server.folderPath()).entryList({"repository.sqlite*"}))
        QVERIFY2(!testsupport::readFile(server.folderPath() + "/" + name).contains("s3cret"),
                 qPrintable(name));
}

// The rows put the password exactly at 4096 bytes, one byte past that bound, and far past it. Only
// the first may be added.
void TestServerCommandLine::addUserPasswordBound_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("added");
    QTest::newRow("at the bound, kept whole") << 4096 << true;
    QTest::newRow("past the bound, refused") << 4097 << false;
    QTest::newRow("far past the bound, refused") << 70000 << false;
}

// A password is taken whole or not at all; one that is added is the one that logs in.
void TestServerCommandLine::addUserPasswordBound()
{
    QFETCH(int, length);
    QFETCH(bool, added);
    ServerProcess server;
    // The password is all 'p' with a final 'z', so a copy cut short by even one byte differs from
    // what was stored.
    QByteArray password(length, 'p');
    password.back() = 'z';
    // The trailing line feed is not counted against the bound: the 4096-byte row passes with it
    // attached.
    const Run r = run({"--data", server.dataFile(), "--add-user", "ann"}, password + "\n");
    if (!added) {
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("the password is longer than 4096 bytes; nothing was added"),
                 r.err.constData());
        QVERIFY(server.start());
        // The start-up log reports the user count, and "0 users" shows the refused password left
        // no user behind.
        QVERIFY2(server.log().contains("0 users"), server.log().constData());
        QVERIFY(server.stop());
        return;
    }
    QCOMPARE(r.exitCode, 0);
    QVERIFY(server.start());
    QCOMPARE(logIn(server.port(), "ann", password), QByteArray("1"));
    // Logging in with only the first length-1 bytes must fail. This shows the stored password was
    // not truncated to fit.
    QCOMPARE(logIn(server.port(), "ann", password.left(length - 1)), QByteArray());
    QVERIFY(server.stop());
}

void TestServerCommandLine::seedOnlyIntoAnEmptyDatabase()
{
    ServerProcess server;
    // writeSeed prepares a seed folder. The log lines checked below show it holds 2 users, 1 patch
    // and 2 blocks.
    const QString seed = server.writeSeed();
    QVERIFY(server.start({"--seed", seed}));
    // The line feed at the end pins the last count, so a log reading "20 blocks" would not match.
    QVERIFY2(server.log().contains("2 users, 1 patches, 2 blocks\n"), server.log().constData());
    QVERIFY(server.log().contains("Seed " + seed.toUtf8() + " applied"));
    QVERIFY(server.stop());

    // A second start with the same seed must keep the counts unchanged and report the seed as not
    // applied, since the database now holds entries.
    QVERIFY(server.start({"--seed", seed}));
    QVERIFY2(server.log().contains("2 users, 1 patches, 2 blocks\n"), server.log().constData());
    QVERIFY(server.log().contains("Seed not applied: the database already holds entries"));
    QVERIFY(server.stop());

    // A database with only a user is not empty either.
    ServerProcess other;
    const QString otherSeed = other.writeSeed();
    // Only a user is added here, with no patches or blocks, before the server first starts with
    // the seed.
    QCOMPARE(run({"--data", other.dataFile(), "--add-user", "zed"}, "pw\n").exitCode, 0);
    QVERIFY(other.start({"--seed", otherSeed}));
    // The counts show none of the seed's users, patches or blocks joined zed.
    QVERIFY2(other.log().contains("1 users, 0 patches, 0 blocks\n"), other.log().constData());
    QVERIFY(other.log().contains("Seed not applied"));
    QVERIFY(other.stop());
}

void TestServerCommandLine::seedRefusedWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // The XML around the help text is 25 bytes before it and 15 after it, 40 in all. Subtracting
    // 40 makes the whole block file 16 MiB + 1 bytes (16,777,217), one byte past the limit.
    const QByteArray past = QByteArray(16 * 1024 * 1024 + 1 - 40, 'h');
    // The patch file alone is exactly one byte past 16 MiB.
    QTest::newRow("a patch past 16 MiB")
        << "patches/Huge.ktl" << QByteArray(16 * 1024 * 1024 + 1, 'p')
        << "Huge.ktl is larger than 16 MiB";
    QTest::newRow("a block past 16 MiB") << "blocks/huge.xml"
                                         << "<block name=\"huge\"><help>" + past + "</help></block>"
                                         << "huge.xml is larger than 16 MiB";
    // The bad name is on the second line, after a valid user. Refusing the whole seed therefore
    // also drops that earlier valid line.
    QTest::newRow("a user name with a control character")
        << "users.txt" << QByteArray("ann pw-ann\nb\x01b a?>b\n") << "is not a user name";
    // A 101-character name, one past the limit of 100, again follows a valid user line.
    QTest::newRow("a user name past 100 characters")
        << "users.txt"
        << "ann pw-ann\n" + QByteArray(101, 'n') + " pw\n"
        << "is not a user name";
}

// A seed with one entry the repository does not take is applied not at all.
void TestServerCommandLine::seedRefusedWhole()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    ServerProcess server;
    const QString seed = server.writeSeed();
    // The row's file is written into a freshly made seed, replacing or adding that one entry, so
    // it is the only thing changed.
    QVERIFY(testsupport::writeFile(seed + "/" + file, bytes));
    // Run to its end rather than through ServerProcess. A refused seed must make the program exit
    // with 1 instead of going on to serve.
    const Run r = run({"--port", "0", "--data", server.dataFile(), "--seed", seed});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    QVERIFY(server.start());
    // Starting on the same data file shows zero of everything. Not even the valid users before the
    // bad entry were kept.
    QVERIFY2(server.log().contains("0 users, 0 patches, 0 blocks\n"), server.log().constData());
    QVERIFY(server.stop());
}

void TestServerCommandLine::keepsItsDataAcrossRestarts()
{
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    const RawHttp::Parts comment{{"comment", "kept"}};
    // Seeded user 2 comments on patch 1, and the body "1" acknowledges the change.
    QCOMPARE(
        RawHttp::exchange(server.port(),
                          RawHttp::post("upload_patch_comment&uid=2&pass=YT8+Yg==&id=1", comment))
            .body,
        QByteArray("1"));
    QVERIFY(server.stop());
    // Started without --seed, so whatever is found now comes from the data file alone.
    QVERIFY(server.start());
    QVERIFY(RawHttp::exchange(server.port(), RawHttp::get("list_patch_comments&id=1"))
                .body.contains("<![CDATA[kept]]>"));
    // The seeded user bob still logs in as uid 2 after the restart.
    QCOMPARE(logIn(server.port(), "bob", "a?>b"), QByteArray("2"));
    QVERIFY(server.stop());
}

void TestServerCommandLine::defaultDataFileIsInTheUsersDataFolder()
{
    const Run help = run({"--help"});
    QCOMPARE(help.exitCode, 0);
    // The expected default is built from XDG_DATA_HOME as this test's environment sets it.
    const QByteArray expected =
        qgetenv("XDG_DATA_HOME") + "/knotlattice-repository/repository.sqlite";
    // The help text wraps long lines.
    QByteArray text = help.out;
    // Removing every blank and line feed rejoins a path that the help text wrapped. This works
    // only while the expected path holds neither.
    text.replace(' ', "").replace('\n', "");
    QVERIFY2(text.contains(expected), help.out.constData());
}

void TestServerCommandLine::refusesAFileThatIsNotItsDatabase_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");
    // A text file and 8192 bytes of one repeated byte must both be refused as not a database.
    QTest::newRow("text") << QByteArray("name password\nann pw\n") << "not a database";
    QTest::newRow("no database at all") << QByteArray(8192, '\x5a') << "not a database";
    // Empty contents marks this row. The test then builds a real SQLite file holding a table
    // unknown to the program, rather than writing bytes.
    QTest::newRow("another program's database") << QByteArray() << "another program's database";
}

void TestServerCommandLine::refusesAFileThatIsNotItsDatabase()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mine.sqlite"));
    if (contents.isEmpty()) {
        // An SQLite file with a table of its own.
        sqlite3* db = nullptr;
        // sqlite3_open creates the file if it does not exist, so the file exists before the
        // program is run on it.
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1);", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // The bytes are saved before the run, so the comparison afterwards proves the refused file was
    // left exactly as it was.
    const QByteArray before = testsupport::readFile(path);
    const Run r = run({"--port", "0", "--data", path});
    QCOMPARE(r.exitCode, 1);
    // Both the general "cannot open the database" text and the row's particular reason must
    // appear.
    QVERIFY2(r.err.contains("cannot open the database") && r.err.contains(message.toUtf8()),
             r.err.constData());
    QCOMPARE(testsupport::readFile(path), before);
}

void TestServerCommandLine::portInUse()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QTemporaryDir folder;
    const Run r = run({"--port", QString::number(taken.serverPort()), "--data",
                       folder.filePath(QStringLiteral("repository.sqlite"))});
    // A port that cannot be bound is a start-up failure with exit code 1, not a command-line error
    // with 2.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(
        r.err.contains("cannot listen on 127.0.0.1 port " + QByteArray::number(taken.serverPort())),
        r.err.constData());
}

namespace {

// Makes a file or folder one that this process cannot write: for the superuser, whom
// permission bits do not stop, immutable (on file systems that have the attribute).
bool makeUnwritable(const QString& path, bool* applies)
{
    *applies = true;
    // For an ordinary user, dropping owner write is enough: read only for a file, read and execute
    // for a folder. *applies stays true, and the result is whether setPermissions succeeded.
    if (geteuid() != 0) {
        const QFileInfo info(path);
        return QFile::setPermissions(path, info.isDir() ? QFile::ReadOwner | QFile::ExeOwner
                                                        : QFile::ReadOwner);
    }
    // The superuser gets the immutable attribute through chattr instead. Any nonzero result sets
    // *applies to false so the caller skips, while the function itself still returns true.
    const int rc = QProcess::execute(QStringLiteral("chattr"), {"+i", path});
    *applies = rc == 0;
    return true;
}

// Gives write access back to what makeUnwritable locked: owner read, write and execute, or a
// cleared immutable attribute.
void makeWritable(const QString& path)
{
    if (geteuid() != 0)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    else
        QProcess::execute(QStringLiteral("chattr"), {"-i", path});
}

} // namespace

// An empty name marks the port-in-use row. Otherwise it names a path inside the server's folder,
// where "." is the folder itself. %1 and %2 are filled with the data file and the folder's
// absolute path.
void TestServerCommandLine::refusesToStartWithOneReason_data()
{
    QTest::addColumn<QString>("unwritable");
    QTest::addColumn<QString>("message");
    QTest::newRow("port in use") << QString() << "cannot listen on 127.0.0.1 port";
    QTest::newRow("data file read-only") << "repository.sqlite"
                                         << "cannot use the database %1: it cannot be written";
    QTest::newRow("data folder read-only")
        << "."
        << "cannot use the database %1: its folder %2 cannot be written";
}

// A server that cannot do its work says why, once, and stops: a data file it could not write
// would otherwise answer every change with a failure.
void TestServerCommandLine::refusesToStartWithOneReason()
{
    QFETCH(QString, unwritable);
    QFETCH(QString, message);
    ServerProcess server;
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QStringList arguments{"--data", server.dataFile(), "--port", "0"};
    // For the port row only, the last argument (the port) is replaced by the one held by taken.
    // The other rows keep port 0.
    if (unwritable.isEmpty()) {
        arguments.last() = QString::number(taken.serverPort());
    } else {
        // A database with a user, made while it could still be written.
        QCOMPARE(run({"--data", server.dataFile(), "--add-user", "ann"}, "pw\n").exitCode, 0);
    }
    // With an empty name this is just the folder path, and it is used only when a name was given.
    const QString path = QDir(server.folderPath()).filePath(unwritable);
    bool applies = true;
    if (!unwritable.isEmpty())
        QVERIFY(makeUnwritable(path, &applies));
    if (!applies)
        QSKIP("this file system cannot make a file unwritable for the superuser");
    const Run r = run(arguments);
    // Write access is restored straight after the run, before any QCOMPARE can fail and return
    // early. This way the folder is never left locked.
    if (!unwritable.isEmpty())
        makeWritable(path);
    QCOMPARE(r.exitCode, 1);
    const QByteArray expected =
        message.arg(server.dataFile(), QDir(server.folderPath()).absolutePath()).toUtf8();
    QVERIFY2(r.err.contains(expected), r.err.constData());
    // One line, the reason.
    QCOMPARE(r.err.count('\n'), 1);
    // The start-up banner must not appear, so the refusal happens before the server announces
    // itself.
    QVERIFY2(!r.out.contains("Knotlattice repository at"), r.out.constData());
}

void TestServerCommandLine::stopsOnTerminate_data()
{
    // Each row is one set of start-up arguments: the defaults, a cap of 2 connections and a cap of
    // 1.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("as it starts") << QStringList();
    QTest::newRow("a cap below the processor count") << QStringList{"--max-connections", "2"};
    QTest::newRow("a cap of one") << QStringList{"--max-connections", "1"};
}

void TestServerCommandLine::stopsOnTerminate()
{
    QFETCH(QStringList, arguments);
    ServerProcess server;
    QVERIFY(server.start(arguments));
    // One answered request shows the server was serving before it is stopped.
    QCOMPARE(RawHttp::exchange(server.port(), RawHttp::get("version")).status, 200);
    QVERIFY(server.stop());
}

void TestServerCommandLine::logHasOneEscapedLinePerRequest()
{
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    // The log as it stood before these requests, so only the lines they add are examined.
    const QByteArray before = server.log();
    // A terminal control sequence and a line of its own, hidden in the action.
    RawHttp::exchange(server.port(),
                      RawHttp::get("%1b[2J%0Arequest%20get_uid%20pass=x&name=Ym9i&pass=YT8+Yg=="));
    // A well-formed get_uid with the seeded user's encoded name and password.
    RawHttp::exchange(server.port(), RawHttp::get("get_uid&name=Ym9i&pass=YT8+Yg=="));
    // An upload by user 2, so a POST line appears too.
    RawHttp::exchange(
        server.port(),
        RawHttp::post("upload_patch&uid=2&pass=YT8+Yg==",
                      {{"name", "n"}, {"filename", "f"}, {"description", "d"}, {"file", "eA=="}}));
    // Log lines may trail the answers, so this waits up to 10 seconds for three more line feeds.
    QVERIFY(
        QTest::qWaitFor([&] { return server.log().count('\n') >= before.count('\n') + 3; }, 10000));
    const QByteArray added = server.log().mid(before.size());
    const QList<QByteArray> lines = added.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    // The percent-encoded ESC, line feed and blanks in the action are logged escaped as \x1b, \x0a
    // and \x20. This keeps the forged request text on the same line. The unknown action is
    // answered with 404.
    QVERIFY2(lines.at(0).endsWith(" 127.0.0.1 GET \\x1b[2J\\x0arequest\\x20get_uid\\x20pass=x 404"),
             lines.at(0).constData());
    QVERIFY2(lines.at(1).endsWith(" 127.0.0.1 GET get_uid 200"), lines.at(1).constData());
    QVERIFY2(lines.at(2).endsWith(" 127.0.0.1 POST upload_patch 200"), lines.at(2).constData());
    // No raw ESC byte appears, and neither the encoded password nor the encoded name does: the log
    // keeps the action and drops the query's credentials.
    QVERIFY(!added.contains('\x1b'));
    QVERIFY(!added.contains("YT8"));
    QVERIFY(!added.contains("Ym9i"));
    QVERIFY(server.stop());
}

KL_TEST_MAIN(TestServerCommandLine)
#include "test_servercommandline.moc"
