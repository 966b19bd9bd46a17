#include "HalvaneConnectionUtils.h"
#include "HalvaneError.h"
#include "HalvaneItemTasks.h"
#include "HalvaneTaskFixture.h"

using namespace orx;
using namespace orx::testing;

namespace {

const QString kAnything = QStringLiteral("*");

//! A call whose "data" is kept as it came.
class EchoTask final : public HalvaneTask {
public:
    EchoTask() : HalvaneTask(QStringLiteral("Echo")) {}
    QJsonObject reply;

protected:
    Result<NetworkRequest> prepareRequest(const QUrl& baseUrl) const override {
        return HalvaneTask::prepareRequest(baseUrl, QStringLiteral("/echo"), NetworkRequest::Method::Get);
    }
    Error parseData(const QJsonObject& json) override {
        ORX_RETURN_ON_ERROR(HalvaneTask::parseData(json));
        reply = json;
        return Error();
    }
};

class HalvaneTaskTest : public HalvaneTaskFixture {
protected:
    Error echo(int status, const QByteArray& body) {
        m_server.script(kAnything, ScriptedFault::raw(status, body));
        EchoTask task;
        return run(task);
    }
};

} // namespace

TEST_F(HalvaneTaskTest, GivesTheWholeReplyToParseData) {
    m_server.script(kAnything,
                    ScriptedFault::raw(200, R"({"status": "success", "data": {"a": 1}, "more": 2})"));
    EchoTask task;
    EXPECT_TRUE(succeeded(run(task)));
    EXPECT_EQ(task.reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(task.reply.value(QStringLiteral("more")).toInt(), 2);
}

TEST_F(HalvaneTaskTest, SendsTheTokenOfTheConnection) {
    HalvaneConnection::instance().setCredentials(QStringLiteral("anna"), "first");
    EchoTask task;
    HalvaneConnection::instance().setCredentials(QStringLiteral("anna"), "second");
    m_server.script(kAnything, ScriptedFault::raw(200, R"({"status": "success", "data": {}})"));
    EXPECT_TRUE(succeeded(run(task)));
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().front().header("Authorization"), QByteArray("Bearer second"));
}

TEST_F(HalvaneTaskTest, SendsNothingWhenNobodyIsLoggedIn) {
    HalvaneConnection::instance().setCredentials(QString(), QByteArray());
    EchoTask task;
    const Error error = run(task);
    EXPECT_TRUE(error.is(ErrorCode::NotAuthenticated));
    EXPECT_TRUE(error.errorMessage().contains(QStringLiteral("Log in first")))
        << qPrintable(error.errorMessage());
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(HalvaneTaskTest, SendsNothingToAnAddressThatIsNone) {
    HalvaneConnection::instance().setSettings(
        HalvaneSettings(HalvaneMachineSettings(QUrl(QStringLiteral("ftp://lab"))), HalvaneUserSettings()));
    EchoTask task;
    const Error error = run(task);
    EXPECT_TRUE(isNetworkError(error, NetworkErrorCode::InvalidRequest));
    EXPECT_TRUE(error.errorMessage().contains(QStringLiteral("ftp://lab")));
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(HalvaneTaskTest, AFailureEnvelopeIsTheServersError) {
    for (const int status : {400, 401, 403, 404, 409, 410, 422, 507}) {
        const Error error = echo(
            status, R"({"status": "error", "error": {"code": 5, "message": "You may not write here."}})");
        EXPECT_TRUE(isHalvaneError(error, HalvaneServerErrorCode::NoPrivilege)) << status;
        EXPECT_EQ(error.errorMessage(), QStringLiteral("You may not write here."));
    }
}

TEST_F(HalvaneTaskTest, ACodeOfALaterServerKeepsItsMessage) {
    const Error error =
        echo(400, R"({"status": "error", "error": {"code": 99, "message": "Not on Sundays."}})");
    EXPECT_TRUE(error.is(ErrorDomain::Server, 99));
    EXPECT_EQ(error.errorMessage(), QStringLiteral("Not on Sundays."));
}

TEST_F(HalvaneTaskTest, WhatIsNoEnvelopeIsAnInvalidReplyThatPointsToTheUrl) {
    const QList<QByteArray> bodies = {
        "<!doctype html><html></html>",
        "",
        "null",
        "[]",
        "\"success\"",
        "{}",
        R"({"status": "success", "data": {"id": 7)",
        R"({"status": "success"})",
        R"({"status": "success", "data": null})",
        R"({"status": "success", "data": [1]})",
        R"({"status": "SUCCESS", "data": {}})",
        R"({"status": 1, "data": {}})",
        R"({"data": {}})",
        R"({"status": "error"})",
        "{\"status\": \"success\", \"data\": {\"a\": \"\xff\xfe\"}}",
    };
    for (const QByteArray& body : bodies) {
        const Error error = echo(200, body);
        EXPECT_TRUE(isNetworkError(error, NetworkErrorCode::InvalidReply)) << body.constData();
        EXPECT_TRUE(error.errorMessage().contains(QStringLiteral("http://scripted.invalid")))
            << body.constData();
        EXPECT_TRUE(error.errorMessage().endsWith(QStringLiteral("Check the server's URL.")))
            << body.constData();
    }
}

TEST_F(HalvaneTaskTest, AnEnvelopeThatContradictsItsStatusIsAnInvalidReply) {
    EXPECT_TRUE(isNetworkError(echo(200, R"({"status": "error", "error": {"code": 3, "message": "gone"}})"),
                               NetworkErrorCode::InvalidReply));
    EXPECT_TRUE(
        isNetworkError(echo(404, R"({"status": "success", "data": {}})"), NetworkErrorCode::InvalidReply));
}

TEST_F(HalvaneTaskTest, AFailureWithoutAnEnvelopeNamesTheStatus) {
    const QList<QByteArray> bodies = {
        "<html>Bad gateway</html>",
        "",
        "{}",
        R"({"status": "error", "error": {"message": "no code"}})",
        R"({"status": "error", "error": {"code": 0, "message": "zero is no error"}})",
        R"({"status": "error", "error": {"code": -4, "message": "a"}})",
        R"({"status": "error", "error": {"code": "3", "message": "a"}})",
        R"({"status": "error", "error": {"code": 3}})",
        R"({"status": "error", "error": "3"})",
    };
    for (const QByteArray& body : bodies) {
        const Error error = echo(502, body);
        EXPECT_TRUE(isNetworkError(error, NetworkErrorCode::HttpStatus)) << body.constData();
        EXPECT_TRUE(error.errorMessage().contains(QStringLiteral("502"))) << qPrintable(error.errorMessage());
    }
    EXPECT_TRUE(isNetworkError(echo(302, ""), NetworkErrorCode::HttpStatus));
}

TEST_F(HalvaneTaskTest, MessagesNameTheServerWithoutACredential) {
    HalvaneConnection::instance().setSettings(
        HalvaneSettings(HalvaneMachineSettings(QUrl(QStringLiteral("http://anna:secret@lab.example.org"))),
                        HalvaneUserSettings()));
    const Error error = echo(200, "<html></html>");
    EXPECT_TRUE(error.errorMessage().contains(QStringLiteral("lab.example.org")));
    EXPECT_FALSE(error.traceText().contains(QStringLiteral("secret")));
}

TEST_F(HalvaneTaskTest, ATransportErrorIsPassedOn) {
    m_server.script(kAnything, ScriptedFault::networkError(NetworkErrorCode::ConnectionFailed));
    EchoTask task;
    EXPECT_TRUE(isNetworkError(run(task), NetworkErrorCode::ConnectionFailed));
}

TEST_F(HalvaneTaskTest, CancellingAbortsTheRequest) {
    m_server.script(kAnything, ScriptedFault::hang());
    EchoTask task;
    int finished = 0;
    QObject::connect(&task, &BaseTask::finished, [&finished] { ++finished; });
    task.exec();
    EXPECT_EQ(m_server.inFlightCount(), 1);
    task.cancel();
    EXPECT_TRUE(task.waitForFinished().isCanceled());
    EXPECT_EQ(m_server.inFlightCount(), 0);
    EXPECT_EQ(finished, 1);
}

TEST_F(HalvaneTaskTest, DestroyingARunningCallAbortsIt) {
    m_server.script(kAnything, ScriptedFault::hang());
    auto task = std::make_unique<EchoTask>();
    task->exec();
    EXPECT_EQ(m_server.inFlightCount(), 1);
    task.reset();
    EXPECT_EQ(m_server.inFlightCount(), 0);
}

TEST_F(HalvaneTaskTest, TheConnectionSendsRequestsOfLoggedInUsersOnly) {
    const int id = m_server.service().addFile(QStringLiteral("a"), "1");
    HalvaneGetFileMetadataTask task(id);
    EXPECT_TRUE(succeeded(HalvaneConnection::instance().sendRequest(&task)));
    EXPECT_TRUE(succeeded(task.waitForFinished()));

    HalvaneConnection::instance().setCredentials(QString(), QByteArray());
    HalvaneGetFileMetadataTask refused(id);
    EXPECT_TRUE(HalvaneConnection::instance().sendRequest(&refused).is(ErrorCode::NotAuthenticated));
    EXPECT_EQ(refused.state(), BaseTask::State::Created);
    EXPECT_TRUE(HalvaneConnection::instance().sendRequest(nullptr).is(ErrorCode::InvalidArgument));
}

TEST_F(HalvaneTaskTest, BlockingHelpersAnswerWithItemsOrTheError) {
    const int id = m_server.service().addFile(QStringLiteral("a"), "123");
    const auto item = HalvaneConnectionUtils::getFileItem(id);
    ASSERT_TRUE(item) << qPrintable(item.errorMessage());
    EXPECT_EQ(item->size(), 3);
    const auto files = HalvaneConnectionUtils::files(1);
    ASSERT_TRUE(files) << qPrintable(files.errorMessage());
    EXPECT_EQ(files->size(), 1);
    EXPECT_TRUE(
        isHalvaneError(HalvaneConnectionUtils::getFileItem(999).error(), HalvaneServerErrorCode::NotFound));
    EXPECT_TRUE(isHalvaneError(HalvaneConnectionUtils::files(999).error(), HalvaneServerErrorCode::NotFound));
}

TEST(FindFileId, TakesTheLargestIdOfExactlyThisName) {
    const auto item = [](int id, const QString& name) {
        auto file = HalvaneFileItemSPtr::create();
        file->setId(id);
        file->setName(name);
        return file;
    };
    const QString name = QStringLiteral("run.mzML");
    const QList<HalvaneFileItemSPtr> files = {item(7, name),
                                              item(12, name),
                                              item(9, name),
                                              item(40, QStringLiteral("RUN.mzML")),
                                              item(41, QStringLiteral("run.mzML ")),
                                              HalvaneFileItemSPtr()};
    EXPECT_EQ(HalvaneConnectionUtils::findFileIdInFiles(name, files), 12);
    EXPECT_EQ(HalvaneConnectionUtils::findFileIdInFiles(QStringLiteral("run"), files), -1);
    EXPECT_EQ(HalvaneConnectionUtils::findFileIdInFiles(name, {}), -1);
}
