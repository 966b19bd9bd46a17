// What people and servers get wrong: each case has its message and its documented exit code, and leaves
// nothing behind.
#include "Client.h"

#include <LoopbackServer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>
#include <unistd.h>

namespace orx::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string messageOf(const Outcome& outcome) {
    return outcome.object()["message"].toString().toStdString();
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(client.login(server.url()));
        client.mustRun({"mkdir", "/raw"});
        file = client.makeFile("run.mzML", "content");
        server.clearRequests();
    }

    //! The run fails with this exit code, says so in JSON and in words, and opens no upload.
    Outcome expectFailure(const QStringList& arguments, int exitCode, const QString& error) {
        const Outcome outcome = client.run(QStringList{"--json"} + arguments);
        expectOutcome(outcome, exitCode, error);
        return outcome;
    }

    void expectOutcome(const Outcome& outcome, int exitCode, const QString& error) {
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, exitCode) << outcome.err.constData();
        const QJsonObject object = outcome.object();
        EXPECT_EQ(object["error"].toString(), error);
        EXPECT_EQ(object["exit_code"].toInt(), exitCode);
        EXPECT_GT(object["code"].toInt(), 0);
        EXPECT_FALSE(object["message"].toString().isEmpty());
        EXPECT_THAT(outcome.err.toStdString(), ::testing::StartsWith("halvane: "));
        expectNothingUploaded();
    }

    void expectNothingUploaded() {
        if (!server.isRunning())
            return;
        for (const RealServer::Request& request : server.requests())
            EXPECT_FALSE(request.method == "POST" && request.path.endsWith("/uploads") &&
                         request.status == 200)
                << qPrintable(request.path);
    }

    //! A user of a new group, with the password "the password".
    void addUser(const QString& name, const QString& group) {
        server.admin({"group", "add", "--name", group});
        server.admin({"user", "add", "--name", name, "--group", group, "--password-stdin"}, "the password\n");
    }

    RealServer server;
    Client client;
    QString file;
};

TEST_F(BadInput, AMissingFile) {
    const Outcome outcome = expectFailure({"put", "nowhere.mzML", "--to", "/raw"}, 3, "NotFound");
    EXPECT_EQ(messageOf(outcome), "There is no file \"nowhere.mzML\".");
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_TRUE(QFile::link("gone", client.path("link.mzML")));
    EXPECT_THAT(messageOf(expectFailure({"put", "link.mzML", "--to", "/raw"}, 3, "NotFound")),
                HasSubstr("link"));
}

TEST_F(BadInput, ADirectoryWhereAFileIsExpected) {
    ASSERT_TRUE(QDir(client.path({})).mkdir("directory"));
    for (const QStringList& option : {QStringList{"--as", "a"}, {"--alias", "a"}, {"--metadata", "a=b"}}) {
        const Outcome outcome =
            expectFailure(QStringList{"put", "directory", "--to", "/raw"} + option, 2, "InvalidArgument");
        EXPECT_THAT(messageOf(outcome), HasSubstr("is a directory"));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(client.path("pipe")).constData(), 0600), 0);
    EXPECT_THAT(messageOf(expectFailure({"put", "pipe", "--to", "/raw"}, 2, "InvalidArgument")),
                HasSubstr("not a regular file"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(BadInput, AnUnreadableFile) {
    ASSERT_TRUE(QFile::setPermissions(file, {}));
    const QStringList arguments{"--json", "put", file, "--to", "/raw"};
    // Root reads everything unless it gives that up.
    const Outcome outcome =
        ::geteuid() == 0
            ? client.runWrapped({"setpriv", "--bounding-set", "-dac_override,-dac_read_search"}, arguments)
            : client.run(arguments);
    expectOutcome(outcome, 3, "FileNotReadable");
    EXPECT_THAT(messageOf(outcome), HasSubstr("run.mzML"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(BadInput, AnUnknownFolder) {
    EXPECT_THAT(messageOf(expectFailure({"put", file, "--to", "/raw/none/deeper"}, 6, "NotFound")),
                HasSubstr("There is no \"none\" in the folder \"/raw\""));
    // Who copies files elsewhere expects to name the new one like this.
    EXPECT_THAT(messageOf(expectFailure({"put", file, "--to", "/raw/run.mzML"}, 6, "NotFound")),
                HasSubstr("--as"));
    expectFailure({"put", file, "--to", "folder:4711"}, 6, "NotFound");
    expectFailure({"put", file, "--to", "file:4711"}, 6, "NotFound");
    expectFailure({"ls", "/none"}, 6, "NotFound");
    expectFailure({"get", "/raw/run.mzML", "--to", "."}, 6, "NotFound");
    EXPECT_EQ(client.filesIn(), QStringList{"run.mzML"});
}

TEST_F(BadInput, TheWrongKindOfItem) {
    client.mustRun({"put", file, "--to", "/raw"});
    server.clearRequests();
    EXPECT_THAT(messageOf(expectFailure({"siblings", "/raw"}, 2, "InvalidArgument")),
                HasSubstr("is a folder"));
    expectFailure({"siblings", "folder:1"}, 2, "InvalidArgument");
    expectFailure({"ls", "/raw/run.mzML/"}, 6, "NotFound");
}

TEST_F(BadInput, ArgumentsAreCheckedBeforeTheNetwork) {
    expectFailure({"put", file}, 2, "InvalidArgument");
    expectFailure({"put", file, "--to", ""}, 2, "InvalidArgument");
    expectFailure({"put", file, "--to", "raw"}, 2, "InvalidArgument");
    expectFailure({"put", file, "--to", "file:zero"}, 2, "InvalidArgument");
    expectFailure({"put", file, "--to", "/raw/../raw"}, 2, "InvalidArgument");
    expectFailure({"put", file, "--to", "/raw", "--as", ""}, 2, "InvalidArgument");
    expectFailure({"put", file, "--to", "/raw", "--no-such-option"}, 2, "InvalidArgument");
    expectFailure({"get", "/raw/x", "--to", ".", "--if-exists", "perhaps"}, 2, "InvalidArgument");
    expectFailure({"mkdir", "folder:7"}, 2, "InvalidArgument");
    expectFailure({"--profile", "../evil", "ls"}, 2, "InvalidArgument");
    expectFailure({"frobnicate"}, 2, "InvalidArgument");
    expectFailure({}, 2, "InvalidArgument");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(BadInput, AddressesOfServers) {
    const auto login = [this](const QString& url) {
        return messageOf(
            expectFailure({"login", url, "--user", "anna", "--password-stdin"}, 2, "InvalidArgument"));
    };
    EXPECT_THAT(login("halvane.example.org"), HasSubstr("does not begin with https://"));
    EXPECT_THAT(login("ftp://halvane.example.org"), HasSubstr("neither https nor http"));
    EXPECT_THAT(login("http://"), HasSubstr("not the address of a server"));
    EXPECT_THAT(login("http://anna:secret@host"), Not(HasSubstr("secret")));
    EXPECT_THAT(login("http://host/?a=b"), HasSubstr("query"));
    EXPECT_THAT(login("http://host:99999"), HasSubstr("not the address of a server"));
}

TEST_F(BadInput, PasswordsAreAskedForOnTerminalsOnly) {
    const Outcome outcome =
        client.run({"--json", "login", server.url().toString(), "--user", "admin"}, "secret\n");
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_THAT(messageOf(outcome), HasSubstr("--password-stdin"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(BadInput, AWrongPassword) {
    const QStringList login{"--json", "login", server.url().toString(),
                            "--user", "admin", "--password-stdin"};
    const Outcome outcome = client.run(login, "not the password\n");
    expectOutcome(outcome, 5, "NotAuthenticated");
    EXPECT_THAT(outcome.err.toStdString(), Not(HasSubstr("not the password")));
    expectOutcome(
        client.run({"--json", "login", server.url().toString(), "--user", "nobody", "--password-stdin"},
                   "x\n"),
        5, "NotAuthenticated");
    expectOutcome(client.run(login, "\n"), 2, "InvalidArgument");
    // The login that was there before still holds.
    client.mustRun({"ls"});
}

TEST_F(BadInput, NobodyLoggedIn) {
    const Client stranger;
    for (const QStringList& arguments :
         {QStringList{"ls"}, QStringList{"put", file, "--to", "/raw"},
          QStringList{"get", "/raw/x", "--to", "."}, QStringList{"mkdir", "/x"}, QStringList{"whoami"},
          QStringList{"logout"}}) {
        const Outcome outcome = stranger.run(QStringList{"--json"} + arguments);
        expectOutcome(outcome, 5, "NotAuthenticated");
        EXPECT_THAT(messageOf(outcome), HasSubstr("halvane login"));
    }
}

TEST_F(BadInput, AnExpiredLogin) {
    ASSERT_TRUE(server.stop());
    server.setArguments({"--token-lifetime", "0"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(client.login(server.url()));
    EXPECT_THAT(messageOf(expectFailure({"put", file, "--to", "/raw"}, 5, "NotAuthenticated")),
                HasSubstr("halvane login"));
    expectFailure({"ls"}, 5, "NotAuthenticated");
    // What is void at the server can still be forgotten here.
    client.mustRun({"logout"});
}

TEST_F(BadInput, AServerThatIsGone) {
    server.kill();
    expectFailure({"ls"}, 10, "ConnectionFailed");
    expectFailure({"put", file, "--to", "/raw"}, 10, "ConnectionFailed");
    // Whoever leaves the machine can still make it forget the login, and learns what that does not do.
    EXPECT_THAT(messageOf(expectFailure({"logout"}, 10, "ConnectionFailed")), HasSubstr("remains valid"));
    expectFailure({"ls"}, 5, "NotAuthenticated");
}

TEST_F(BadInput, AnAddressWithAPathTooMany) {
    const Outcome outcome = client.run(
        {"--json", "login", server.url().toString() + "/files", "--user", "admin", "--password-stdin"},
        "secret\n");
    expectOutcome(outcome, 11, "HttpStatus");
    EXPECT_THAT(messageOf(outcome), HasSubstr(server.url().toString().toStdString() + "/files\""));
}

TEST_F(BadInput, ADamagedProfile) {
    client.makeFile("../config/profiles/lab.ini", "no settings");
    const std::string message = messageOf(expectFailure({"--profile", "lab", "ls"}, 5, "NotAuthenticated"));
    EXPECT_THAT(message, HasSubstr("profiles/lab.ini"));
    EXPECT_THAT(message, HasSubstr("halvane login"));
}

TEST_F(BadInput, OutputThatCannotBeWritten) {
    const Outcome full = client.runWrapped({"sh", "-c", "exec \"$@\" > /dev/full", "sh"}, {"--json", "ls"});
    EXPECT_EQ(full.exitCode, 4);
    EXPECT_THAT(full.err.toStdString(), HasSubstr("standard output: No space left"));
    const Outcome closed =
        client.runWrapped({"bash", "-c", "set -o pipefail; \"$@\" | exec true", "sh"}, {"--json", "ls"});
    EXPECT_EQ(closed.exitCode, 0) << "a reader that has gone wants no more";
    EXPECT_EQ(closed.err, "");
}

TEST_F(BadInput, NamesThatTheServerRefuses) {
    const QString tooLong = QString(128, QChar(0xE9));
    EXPECT_THAT(messageOf(expectFailure({"put", file, "--to", "/raw", "--as", tooLong}, 9, "InvalidName")),
                HasSubstr("255"));
    for (const QString& name : {QString("."), QString(".."), QString("a/b"), QString("line\nbreak"),
                                QString("bell\a"), QString(QChar(0x85))})
        expectFailure({"put", file, "--to", "/raw", "--as", name}, 9, "InvalidName");
    expectFailure({"mkdir", "/raw/tab\there"}, 9, "InvalidName");
    EXPECT_EQ(client.mustRun({"--json", "ls", "/raw"}).objects().size(), 0);
    // 255 bytes are allowed.
    client.mustRun({"put", file, "--to", "/raw", "--as", QString(127, QChar(0xE9)) + 'x'});
}

TEST_F(BadInput, NamesAreEscapedForPeopleAndExactInJson) {
    const Outcome outcome = client.run({"--json", "ls", QString("/a\x1b[31mred\nline")});
    EXPECT_EQ(outcome.exitCode, 6);
    EXPECT_THAT(outcome.err.toStdString(), HasSubstr("\\u{1B}[31mred\\u{A}line"));
    EXPECT_EQ(outcome.err.count('\n'), 1);
    EXPECT_TRUE(outcome.object()["message"].toString().contains("\x1b[31mred\nline"));
}

TEST_F(BadInput, AFolderThatOneMayReadButNotWrite) {
    addUser("ben", "readers");
    server.admin({"grant", "--folder", "1", "--group", "readers", "--privileges", "1"});
    ASSERT_TRUE(client.login(server.url(), "ben", "the password"));
    client.mustRun({"ls", "/raw"});
    server.clearRequests();
    expectFailure({"put", file, "--to", "/raw"}, 7, "NoPrivilege");
    expectFailure({"mkdir", "/raw/new"}, 7, "NoPrivilege");
}

TEST_F(BadInput, WhatOneMayNotReadLooksAbsent) {
    const QString raw =
        QString::number(client.mustRun({"--json", "mkdir", "-p", "/raw"}).object()["id"].toInt());
    addUser("carl", "visitors");
    server.admin({"group", "add", "--name", "owners"});
    server.admin({"grant", "--folder", "1", "--group", "visitors", "--privileges", "1"});
    server.admin({"grant", "--folder", raw, "--group", "owners", "--privileges", "1,2,3"});
    ASSERT_TRUE(client.login(server.url(), "carl", "the password"));
    EXPECT_EQ(client.mustRun({"ls"}).out, "");
    const QString hidden = QString::fromStdString(messageOf(expectFailure({"ls", "/raw"}, 6, "NotFound")));
    const QString absent = QString::fromStdString(messageOf(expectFailure({"ls", "/none"}, 6, "NotFound")));
    EXPECT_EQ(QString(hidden).replace("raw", "none"), absent);
    const QString hiddenId =
        QString::fromStdString(messageOf(expectFailure({"ls", "folder:" + raw}, 6, "NotFound")));
    const QString absentId =
        QString::fromStdString(messageOf(expectFailure({"ls", "folder:4711"}, 6, "NotFound")));
    EXPECT_EQ(QString(hiddenId).replace(raw, "4711"), absentId);
}

TEST_F(BadInput, PathsWorkBelowARootThatOneMayNotRead) {
    addUser("dora", "guests");
    const QString raw =
        QString::number(client.mustRun({"--json", "mkdir", "-p", "/raw"}).object()["id"].toInt());
    client.mustRun({"mkdir", "/hidden"});
    server.admin({"grant", "--folder", raw, "--group", "guests", "--privileges", "1,2"});
    ASSERT_TRUE(client.login(server.url(), "dora", "the password"));
    EXPECT_EQ(client.mustRun({"ls"}).out, "raw/\n");
    EXPECT_THAT(messageOf(expectFailure({"ls", "/hidden"}, 6, "NotFound")), HasSubstr("hidden"));
    expectFailure({"put", file, "--to", "/"}, 7, "NoPrivilege");
    expectFailure({"mkdir", "/own"}, 7, "NoPrivilege");
    client.mustRun({"put", file, "--to", "/raw"});
    EXPECT_EQ(client.mustRun({"ls", "folder:" + raw}).out, "run.mzML\n");
    EXPECT_EQ(client.mustRun({"--json", "ls", "file:1"}).object()["path"], "/raw/run.mzML");
    client.mustRun({"get", "/raw/run.mzML", "--to", client.path("back")});
}

TEST_F(BadInput, ATargetThatCannotBeWritten) {
    client.mustRun({"put", file, "--to", "/raw"});
    server.clearRequests();
    expectFailure({"get", "/raw/run.mzML", "--to", "none/run.mzML"}, 4, "FileNotWritable");
    EXPECT_TRUE(server.requests().isEmpty());
    // A folder would make it.
    expectFailure({"get", "/raw/run.mzML", "--to", "none/"}, 4, "FileNotWritable");
    EXPECT_EQ(server.countRequests("GET", "/content"), 0);
    EXPECT_FALSE(QFile::exists(client.path("none")));
    ASSERT_TRUE(QDir(client.path({})).mkpath("target/run.mzML"));
    expectFailure({"get", "/raw/run.mzML", "--to", "target", "--if-exists", "overwrite"}, 4,
                  "FileNotWritable");
    // Replaced by rename, a device would become a file.
    const QByteArray pipe = QFile::encodeName(client.path("pipe"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    EXPECT_THAT(messageOf(expectFailure(
                    {"get", "/raw/run.mzML", "--to", client.path("pipe"), "--if-exists", "overwrite"}, 4,
                    "FileNotWritable")),
                HasSubstr("not a regular file"));
    struct stat status {};
    ASSERT_EQ(::stat(pipe.constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(client.filesIn("target/run.mzML"), QStringList());
}

// A server that gives the same bytes to every call, and what the client makes of them.
class StrangeServer : public ::testing::Test {
protected:
    Outcome loginAt(int status, const std::string& body, const std::string& headers) {
        LoopbackServer server(LoopbackServer::answering(
            [&](LoopbackConnection& connection, const LoopbackConnection::Request&) {
                connection.reply(status, body, headers);
            }));
        const QString url = QString::fromStdString(server.url());
        return client.run({"--json", "login", url, "--user", "anna", "--password-stdin"}, "secret\n");
    }

    Client client;
};

TEST_F(StrangeServer, Html) {
    const Outcome outcome = loginAt(200, "<html><body>Welcome to the hotel's network</body></html>",
                                    "Content-Type: text/html\r\n");
    EXPECT_EQ(outcome.exitCode, 11);
    EXPECT_EQ(outcome.object()["error"], "InvalidReply");
    EXPECT_THAT(outcome.err.toStdString(), Not(HasSubstr("secret")));
    EXPECT_FALSE(QDir(client.configDir() + "/profiles").exists());
    EXPECT_EQ(loginAt(404, "<html>Not here</html>", "Content-Type: text/html\r\n").exitCode, 11);
}

TEST_F(StrangeServer, TruncatedJson) {
    EXPECT_EQ(
        loginAt(200, R"({"status": "success", "data": {"token": "abc)", "Content-Type: application/json\r\n")
            .exitCode,
        11);
    EXPECT_EQ(loginAt(200, "", "Content-Type: application/json\r\n").exitCode, 11);
}

TEST_F(StrangeServer, AWrongEnvelope) {
    for (const char* body :
         {R"({"token": "abc"})", R"([1, 2, 3])", R"({"status": "success"})",
          R"({"status": "perhaps", "data": {}})", R"({"status": "success", "data": {"token": 5}})"}) {
        const Outcome outcome = loginAt(200, body, "Content-Type: application/json\r\n");
        EXPECT_EQ(outcome.exitCode, 11) << body << outcome.err.constData();
    }
}

// A server that speaks the protocol and gives names that no honest one would.
class MaliciousServer : public ::testing::Test {
protected:
    MaliciousServer()
        : server(LoopbackServer::answering(
              [this](LoopbackConnection& connection, const LoopbackConnection::Request& request) {
                  connection.reply(200, answerTo(request.target()), "Content-Type: application/json\r\n");
              })) {}

    std::string answerTo(const std::string& target) const {
        const QString path = QString::fromStdString(target);
        QJsonObject data;
        if (path.endsWith("/login"))
            data = {
                {"token", "abc"},
                {"expires_at", "2100-01-01T00:00:00.000Z"},
                {"user",
                 QJsonObject{{"id", 1}, {"name", "anna"}, {"is_admin", false}, {"groups", QJsonArray()}}}};
        else if (path.endsWith("/folders/1/folders"))
            data = {{"folders", QJsonArray()}};
        else if (path.endsWith("/folders/1/files"))
            data = {{"files", files()}};
        else
            data = files().at(path.section('/', -1).toInt() - 1).toObject();
        return QJsonDocument(QJsonObject{{"status", "success"}, {"data", data}}).toJson().toStdString();
    }

    QJsonArray files() const {
        QJsonArray all;
        for (const QString& name : names)
            all.append(QJsonObject{{"id", all.size() + 1},
                                   {"folder_id", 1},
                                   {"name", name},
                                   {"alias", ""},
                                   {"last_version", 1},
                                   {"size", 3},
                                   {"sha256", sha256Of("abc")},
                                   {"data_type", "Regular"},
                                   {"created_at", "2026-01-01T00:00:00.000Z"},
                                   {"modified_at", "2026-01-01T00:00:00.000Z"},
                                   {"source_modified_at", QJsonValue()},
                                   {"created_by", "anna"}});
        return all;
    }

    const QStringList names{
        "../../escaped",  "/etc/escaped", "..", ".", "a/b", QString("nul") + QChar(0) + "nul",
        QString(300, 'x')};
    LoopbackServer server;
    Client client;
};

TEST_F(MaliciousServer, NamesNeverLeaveTheTargetDirectory) {
    ASSERT_TRUE(client.login(QUrl(QString::fromStdString(server.url()))));
    ASSERT_TRUE(QDir(client.path({})).mkpath("in/side"));
    const QList<QJsonObject> listed = client.mustRun({"--json", "ls"}).objects();
    ASSERT_EQ(listed.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString reference = QStringLiteral("file:%1").arg(i + 1);
        const Outcome outcome = client.run({"--json", "get", reference, "--to", "in/side"});
        EXPECT_EQ(outcome.exitCode, 2) << qPrintable(names[i]) << outcome.err.constData();
        EXPECT_THAT(messageOf(outcome), HasSubstr("--to"));
    }
    EXPECT_EQ(client.filesIn("in/side"), QStringList());
    EXPECT_EQ(client.filesIn("in"), QStringList{"side"});
    EXPECT_EQ(client.filesIn(), QStringList{"in"});
}

} // namespace
} // namespace orx::testing
