// How references become handlers, and what the handlers of files and folders answer.
#include "HalvaneFileResourceHandler.h"
#include "HalvaneFileResourceMetadata.h"
#include "HalvaneFolderResourceHandler.h"
#include "HalvaneFolderResourceMetadata.h"
#include "MetadataProbes.h"
#include "tasks/GetHalvaneFileSiblingsTask.h"
#include "tasks/HalvaneGetFileResourceMetadataTask.h"
#include "tasks/HalvaneGetFolderMetadataTask.h"

#include <HalvaneCheckExistenceTask.h>
#include <HalvaneConnection.h>
#include <HalvaneDownloadFileTask.h>
#include <HalvaneDownloadFolderTask.h>
#include <HalvaneError.h>
#include <HalvanePaths.h>
#include <ResourceCache.h>

#include <QDir>

namespace orx::testing {
namespace {

//! A reference of any item type, which is neither that of a file nor of a folder.
class OddReference : public HalvaneResourceReference {
public:
    explicit OddReference(int itemType, int id = 5, const QString& name = QStringLiteral("odd"))
        : HalvaneResourceReference(id, ItemType(itemType), name) {}
    QString toText() const override { return QStringLiteral("odd:5"); }
    bool namesOneContent() const override { return true; }
};

HalvaneFileResourceReferenceSPtr fileReference(int id, const QString& name, int version = 3) {
    const auto reference = HalvaneFileResourceReference::create(id, version, name);
    EXPECT_FALSE(reference.hasError());
    return reference.hasError() ? nullptr : *reference;
}

HalvaneFolderResourceReferenceSPtr folderReference(int id, const QString& name) {
    const auto reference = HalvaneFolderResourceReference::create(id, name);
    EXPECT_FALSE(reference.hasError());
    return reference.hasError() ? nullptr : *reference;
}

//! Handlers with what they offer to the framework only.
class OpenFileHandler : public HalvaneFileResourceHandler {
public:
    explicit OpenFileHandler(const ResourceReferenceSPtr& reference, ResourceCache* givenCache = nullptr)
        : HalvaneFileResourceHandler(reference, givenCache) {}
    using HalvaneFileResourceHandler::cache;
    using HalvaneFileResourceHandler::existsTask;
    using HalvaneFileResourceHandler::retrieveMetadataTask;
    using HalvaneFileResourceHandler::retrieveTask;
    using HalvaneFileResourceHandler::subCachePath;
    QString serverPath() const { return HalvaneResourceHandler::subCachePath(); }
};

class OpenFolderHandler : public HalvaneFolderResourceHandler {
public:
    explicit OpenFolderHandler(const ResourceReferenceSPtr& reference, ResourceCache* givenCache = nullptr)
        : HalvaneFolderResourceHandler(reference, givenCache) {}
    using HalvaneFolderResourceHandler::cache;
    using HalvaneFolderResourceHandler::existsTask;
    using HalvaneFolderResourceHandler::retrieveMetadataTask;
    using HalvaneFolderResourceHandler::retrieveTask;
    using HalvaneFolderResourceHandler::subCachePath;
};

//! Shows the cache that a handler was given.
struct CacheView : ResourceHandler {
    static ResourceCache* of(const ResourceHandler& handler) { return (handler.*(&CacheView::cache))(); }
};

//! Loads the siblings of a task on the thread of the test.
struct SiblingsView : GetHalvaneFileSiblingsTask {
    static Result<QList<ResourceReferenceSPtr>> of(const GetSiblingsTask& task) {
        return (static_cast<const GetHalvaneFileSiblingsTask&>(task).*(&SiblingsView::loadSiblings))();
    }
};

//! The registration of the scheme's handlers while the object lives.
struct Registered {
    Registered() { HalvaneResourceHandler::registerType(); }
    ~Registered() { HalvaneResourceHandler::unregisterType(); }
};

//! An address that is passed on and never looked at.
ResourceCache* someCache() {
    static int place = 0;
    return reinterpret_cast<ResourceCache*>(&place);
}

const QString NotHalvane = QStringLiteral("The reference is not a halvane reference");

class ResourceHandlers : public UploadTest {
protected:
    static void setServer(const QString& url) {
        HalvaneConnection& connection = HalvaneConnection::instance();
        connection.setSettings(
            HalvaneSettings(HalvaneMachineSettings(QUrl(url)), *connection.settings().userSettingsPtr()));
    }

    int folder = server.service().addFolder(QStringLiteral("raw"));
    int file = server.service().addFile(QStringLiteral("run1.mzML"), "some content", folder);
};

using HandlerCreation = ResourceHandlers;

TEST_F(HandlerCreation, OfAFileReferenceIsAFileHandler) {
    static_assert(std::is_base_of_v<HalvaneResourceHandler, HalvaneFileResourceHandler>);
    static_assert(
        !std::is_constructible_v<HalvaneFileResourceHandler, ResourceReferenceSPtr, ResourceCache*>);
    const auto reference = fileReference(12, QStringLiteral("run1.mzML"));
    const auto handler = HalvaneResourceHandler::create(reference, someCache());
    ASSERT_FALSE(handler.hasError());
    EXPECT_TRUE(handler->dynamicCast<HalvaneFileResourceHandler>());
    EXPECT_EQ((*handler)->reference(), reference);
    EXPECT_EQ(CacheView::of(**handler), someCache());
}

TEST_F(HandlerCreation, OfAFolderReferenceIsAFolderHandler) {
    static_assert(std::is_base_of_v<HalvaneResourceHandler, HalvaneFolderResourceHandler>);
    static_assert(
        !std::is_constructible_v<HalvaneFolderResourceHandler, ResourceReferenceSPtr, ResourceCache*>);
    const auto reference = folderReference(7, QStringLiteral("raw"));
    const auto handler = HalvaneResourceHandler::create(reference, someCache());
    ASSERT_FALSE(handler.hasError());
    EXPECT_TRUE(handler->dynamicCast<HalvaneFolderResourceHandler>());
    EXPECT_EQ((*handler)->reference(), reference);
    EXPECT_EQ(CacheView::of(**handler), someCache());
}

TEST_F(HandlerCreation, GoesByTheItemTypeAlone) {
    const ResourceReferenceSPtr odd(new OddReference(0));
    const auto handler = HalvaneResourceHandler::create(odd, nullptr);
    ASSERT_FALSE(handler.hasError());
    EXPECT_TRUE(handler->dynamicCast<HalvaneFileResourceHandler>());
    EXPECT_EQ((*handler)->reference(), odd);
    EXPECT_TRUE(HalvaneResourceHandler::create(ResourceReferenceSPtr(new OddReference(1)), nullptr)
                    ->dynamicCast<HalvaneFolderResourceHandler>());
}

TEST_F(HandlerCreation, LooksNeitherAtTheIdNorAtTheName) {
    for (const int itemType : {0, 1}) {
        const ResourceReferenceSPtr bare(new OddReference(itemType, -1, QString()));
        EXPECT_FALSE(HalvaneResourceHandler::create(bare, nullptr).hasError()) << itemType;
    }
}

TEST_F(HandlerCreation, OfAnotherReferenceFails) {
    const ResourceReferenceSPtr local(new LocalFileResourceReference(QStringLiteral("/data/run1.mzML")));
    for (const ResourceReferenceSPtr& reference : {local, ResourceReferenceSPtr()}) {
        const auto handler = HalvaneResourceHandler::create(reference, nullptr);
        ASSERT_TRUE(handler.hasError());
        EXPECT_TRUE(handler.error().is(ErrorDomain::General, 2));
        EXPECT_EQ(handler.errorMessage(), NotHalvane);
        EXPECT_TRUE(handler.error().trace().isEmpty());
    }
}

TEST_F(HandlerCreation, OfAnotherItemTypeFailsWithTheKeyThatNobodyKnows) {
    for (const int itemType : {2, 3, 99, -1}) {
        const auto handler =
            HalvaneResourceHandler::create(ResourceReferenceSPtr(new OddReference(itemType)), nullptr);
        ASSERT_TRUE(handler.hasError());
        EXPECT_TRUE(handler.error().is(ErrorDomain::General, 2));
        EXPECT_EQ(handler.errorMessage(),
                  QStringLiteral("The halvane reference for an item type  is not supported."));
        EXPECT_TRUE(handler.error().trace().isEmpty());
    }
}

TEST_F(HandlerCreation, ItsMessagesAreTranslatedInTheClasssContext) {
    const ContextTranslator translator;
    EXPECT_EQ(HalvaneResourceHandler::create(nullptr, nullptr).errorMessage(),
              QStringLiteral("orx::HalvaneResourceHandler|") + NotHalvane);
    EXPECT_EQ(
        HalvaneResourceHandler::create(ResourceReferenceSPtr(new OddReference(2)), nullptr).errorMessage(),
        QStringLiteral("orx::HalvaneResourceHandler|The halvane reference for an item type  is not "
                       "supported."));
}

TEST_F(HandlerCreation, ThroughTheResourceManagerLastsFromRegisteringToUnregistering) {
    const auto reference = fileReference(12, QStringLiteral("run1.mzML"));
    EXPECT_TRUE(ResourceManager::getHandler(reference).error().is(ErrorCode::NotFound));
    {
        const Registered registered;
        ResourceManager::setCache(someCache());
        const auto handler = ResourceManager::getHandler(reference);
        ResourceManager::setCache(nullptr);
        ASSERT_FALSE(handler.hasError());
        EXPECT_TRUE(handler->dynamicCast<HalvaneFileResourceHandler>());
        EXPECT_EQ((*handler)->reference(), reference);
        EXPECT_EQ(CacheView::of(**handler), someCache());
    }
    EXPECT_TRUE(ResourceManager::getHandler(reference).error().is(ErrorCode::NotFound));
}

TEST_F(HandlerCreation, TheRegisteredCallStampsTheErrorItPassesOn) {
    const Registered registered;
    const auto handler = ResourceManager::getHandler(ResourceReferenceSPtr(new OddReference(2)));
    ASSERT_TRUE(handler.hasError());
    EXPECT_TRUE(passedThrough(handler.error(), QStringLiteral("HalvaneResourceHandler::registerType")));
}

using NameVerification = ResourceHandlers;

const QString VerifyName = QStringLiteral("HalvaneResourceHandler::verifyResourceName");

TEST_F(NameVerification, SucceedsForTheNameOnTheServer) {
    const Registered registered;
    EXPECT_FALSE(
        HalvaneResourceHandler::verifyResourceName(fileReference(file, QStringLiteral("run1.mzML"), 1))
            .hasError());
    EXPECT_FALSE(HalvaneResourceHandler::verifyResourceName(folderReference(folder, QStringLiteral("raw")))
                     .hasError());
}

TEST_F(NameVerification, AFileWhoseLetterCaseDiffersIsAnotherFilename) {
    const Registered registered;
    const Error error =
        HalvaneResourceHandler::verifyResourceName(fileReference(file, QStringLiteral("Run1.mzML"), 1));
    EXPECT_TRUE(error.is(ErrorDomain::General, 1));
    EXPECT_EQ(error.errorMessage(),
              QStringLiteral(
                  "A filename pointed by \"Run1.mzML (file:%1@1)\" does not match with a filename on the "
                  "server (the filename on the server is \"run1.mzML\").")
                  .arg(file));
    EXPECT_TRUE(passedThrough(error, VerifyName));
}

TEST_F(NameVerification, AFolderWhoseLetterCaseDiffersIsAnotherFolderName) {
    const Registered registered;
    const Error error =
        HalvaneResourceHandler::verifyResourceName(folderReference(folder, QStringLiteral("RAW")));
    EXPECT_TRUE(error.is(ErrorDomain::General, 1));
    EXPECT_EQ(error.errorMessage(),
              QStringLiteral(
                  "A folder name pointed by \"RAW (folder:%1)\" does not match with a folder name on the "
                  "server (the folder name on the server is \"raw\").")
                  .arg(folder));
    EXPECT_TRUE(passedThrough(error, VerifyName));
}

TEST_F(NameVerification, EveryCharacterCounts) {
    const Registered registered;
    for (const char* const name : {"run1.mzML ", " run1.mzML", "run1.mzM", "run1.mzMLx", "raw/run1.mzML"}) {
        const auto reference = fileReference(file, QString::fromLatin1(name), 1);
        EXPECT_TRUE(HalvaneResourceHandler::verifyResourceName(reference).is(ErrorDomain::General, 1))
            << name;
    }
}

TEST_F(NameVerification, ItsMessageIsFilledOneTextAfterTheOther) {
    const Registered registered;
    const int odd = server.service().addFile(QStringLiteral("%1%2%3"), "x");
    const struct {
        QString name;
        QString message; //!< %0 stands for the id
    } rows[] = {
        // Of the names on the server everything stands as it is, since it is the last.
        {QStringLiteral("plain"),
         QStringLiteral("A filename pointed by \"plain (file:%0@1)\" does not match with a filename on the "
                        "server (the filename on the server is \"%1%2%3\").")},
        // In the name of the reference the next fill finds a place for the other name: the lowest one.
        {QStringLiteral("run %3"),
         QStringLiteral("A filename pointed by \"run %1%2%3 (file:%0@1)\" does not match with a filename on "
                        "the server (the filename on the server is \"%1%2%3\").")},
        {QStringLiteral("run %2"),
         QStringLiteral("A filename pointed by \"run %1%2%3 (file:%0@1)\" does not match with a filename on "
                        "the server (the filename on the server is \"%3\").")},
    };
    for (const auto& row : rows) {
        const Error error = HalvaneResourceHandler::verifyResourceName(fileReference(odd, row.name, 1));
        EXPECT_EQ(error.errorMessage(),
                  QString(row.message).replace(QStringLiteral("%0"), QString::number(odd)));
    }
}

TEST_F(NameVerification, ItsMessageAndItsNounsAreTranslated) {
    const Registered registered;
    const ContextTranslator translator;
    const QString context = QStringLiteral("orx::HalvaneResourceHandler|");
    const auto messageOf = [](const HalvaneResourceReferenceSPtr& reference) {
        return HalvaneResourceHandler::verifyResourceName(reference).errorMessage();
    };
    EXPECT_TRUE(
        messageOf(fileReference(file, QStringLiteral("x"), 1))
            .startsWith(context + QStringLiteral("A ") + context + QStringLiteral("filename pointed")));
    EXPECT_TRUE(
        messageOf(folderReference(folder, QStringLiteral("x")))
            .startsWith(context + QStringLiteral("A ") + context + QStringLiteral("folder name pointed")));
}

TEST_F(NameVerification, WithoutAHandlerItPassesTheErrorOn) {
    const auto reference = fileReference(file, QStringLiteral("run1.mzML"));
    const Error expected = ResourceManager::getHandler(reference).error();
    const Error error = HalvaneResourceHandler::verifyResourceName(reference);
    EXPECT_TRUE(error.is(ErrorCode::NotFound));
    EXPECT_EQ(error.errorMessage(), expected.errorMessage());
    EXPECT_TRUE(passedThrough(error, VerifyName));
    EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(NameVerification, WithoutMetadataItPassesTheErrorOn) {
    const Registered registered;
    const Error error = HalvaneResourceHandler::verifyResourceName(fileReference(999, QStringLiteral("x")));
    EXPECT_TRUE(isHalvaneError(error, HalvaneServerErrorCode::NotFound));
    EXPECT_TRUE(passedThrough(error, VerifyName));
}

using SubCachePaths = ResourceHandlers;

TEST_F(SubCachePaths, BeginWithInvalidWithoutAValidServer) {
    for (const char* const url : {"", "http://host:99999", "http://[bad"}) {
        setServer(QString::fromLatin1(url));
        EXPECT_EQ(OpenFileHandler(fileReference(12, QStringLiteral("run1.mzML"))).subCachePath(),
                  QStringLiteral("[invalid]/file/12/3/run1.mzML"))
            << url;
        EXPECT_EQ(OpenFolderHandler(folderReference(7, QStringLiteral("raw"))).subCachePath(),
                  QStringLiteral("[invalid]/folder/7/raw"))
            << url;
    }
}

TEST_F(SubCachePaths, BeginWithTheServersAuthorityAsAFileName) {
    const QList<std::pair<const char*, const char*>> cases{
        {"http://data.example.org/base", "data.example.org"},
        {"http://data.example.org:8080", "data.example.org_8080"},
        {"https://anna:secret@data.example.org:8080/", "anna_secret@data.example.org_8080"},
        {"http://anna@host", "anna@host"},
        {"http://[::1]:80", "[__1]_80"},
        {"http://b%C3%BCro@host", "b\xc3\xbcro@host"},
        {"file:///data", "_"}};
    const OpenFileHandler handler(fileReference(12, QStringLiteral("run1.mzML")));
    for (const auto& [url, expected] : cases) {
        setServer(QString::fromLatin1(url));
        EXPECT_EQ(handler.serverPath(), QString::fromUtf8(expected)) << url;
        EXPECT_EQ(handler.subCachePath(),
                  QString::fromUtf8(expected) + QStringLiteral("/file/12/3/run1.mzML"));
    }
}

TEST_F(SubCachePaths, OfTwoVersionsDifferInTheVersionOnly) {
    setServer(QStringLiteral("http://host"));
    EXPECT_EQ(OpenFileHandler(fileReference(12, QStringLiteral("run1.mzML"), 1)).subCachePath(),
              QStringLiteral("host/file/12/1/run1.mzML"));
    EXPECT_EQ(OpenFileHandler(fileReference(12, QStringLiteral("run1.mzML"), 2)).subCachePath(),
              QStringLiteral("host/file/12/2/run1.mzML"));
}

TEST_F(SubCachePaths, NamesStandAsTheyAre) {
    setServer(QStringLiteral("http://host"));
    const QString name = QStringLiteral("a:b*?%1 %4|<>.");
    EXPECT_EQ(OpenFileHandler(fileReference(12, name)).subCachePath(),
              QStringLiteral("host/file/12/3/") + name);
    EXPECT_EQ(OpenFolderHandler(folderReference(7, name)).subCachePath(),
              QStringLiteral("host/folder/7/") + name);
    EXPECT_EQ(OpenFolderHandler(folderReference(7, QStringLiteral("other"))).subCachePath(),
              QStringLiteral("host/folder/7/other"));
}

using FileHandler = ResourceHandlers;

TEST_F(FileHandler, AsksWhetherTheFileExists) {
    const OpenFileHandler handler(fileReference(file, QStringLiteral("run1.mzML")));
    const auto task = handler.existsTask();
    EXPECT_TRUE(qobject_cast<HalvaneCheckExistenceTask*>(task.get()));
    EXPECT_EQ(task->parent(), nullptr);
    EXPECT_FALSE(run(*task).hasError());
    EXPECT_EQ(task->variantResult(), QVariant(true));
    EXPECT_EQ(server.log(), QStringList{QStringLiteral("GET /files/%1").arg(file)});
    EXPECT_FALSE(*OpenFileHandler(fileReference(999, QStringLiteral("x"))).exists());
}

TEST_F(FileHandler, FetchesTheFilesMetadata) {
    const OpenFileHandler handler(fileReference(file, QStringLiteral("run1.mzML")));
    const auto task = handler.retrieveMetadataTask();
    EXPECT_TRUE(dynamic_cast<HalvaneGetFileResourceMetadataTask*>(task.get()));
    const auto metadata = handler.retrieveMetadata();
    ASSERT_FALSE(metadata.hasError());
    const auto fileMetadata = metadata->dynamicCast<HalvaneFileResourceMetadata>();
    ASSERT_TRUE(fileMetadata);
    EXPECT_EQ(fileMetadata->id(), file);
    EXPECT_EQ(fileMetadata->fullPath(), QStringLiteral("raw/run1.mzML"));
}

TEST_F(FileHandler, DownloadsTheReferencesVersionIntoTheDirectory) {
    server.service().addVersion(file, "a later version");
    OpenFileHandler handler(fileReference(file, QStringLiteral("run1.mzML"), 1));
    const auto task = handler.retrieveTask(DirPath(client.workDir()));
    auto* const download = qobject_cast<HalvaneDownloadFileTask*>(task.get());
    ASSERT_TRUE(download);
    EXPECT_EQ(download->targetPath(), filePath(QStringLiteral("run1.mzML")));
    EXPECT_FALSE(run(*task).hasError());
    QFile downloaded(filePath(QStringLiteral("run1.mzML")));
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), QByteArray("some content"));
}

TEST_F(FileHandler, ListsTheSiblingsOfItsFile) {
    const OpenFileHandler handler(fileReference(file, QStringLiteral("run1.mzML")));
    const auto task = handler.siblings();
    ASSERT_FALSE(task.hasError());
    EXPECT_TRUE(qobject_cast<GetHalvaneFileSiblingsTask*>(task->get()));
    EXPECT_EQ((*task)->parent(), nullptr);
    const auto siblings = SiblingsView::of(**task);
    ASSERT_FALSE(siblings.hasError());
    ASSERT_EQ(siblings->size(), 1);
    EXPECT_EQ(siblings->first()->name(), QStringLiteral("run1.mzML"));
    EXPECT_EQ(server.count(QStringLiteral("GET /files/%1").arg(file)), 1);
}

TEST_F(FileHandler, HasNoSiblingsOfAReferenceThatIsNotOfAFile) {
    const OpenFileHandler handler{ResourceReferenceSPtr(new OddReference(0))};
    const auto task = handler.siblings();
    ASSERT_TRUE(task.hasError());
    EXPECT_TRUE(task.error().is(ErrorDomain::General, 2));
    EXPECT_EQ(task.errorMessage(), QStringLiteral("Provided reference type is different than expected."));
    EXPECT_TRUE(passedThrough(task.error(), QStringLiteral("HalvaneFileResourceHandler::siblings")));
    const ContextTranslator translator;
    EXPECT_EQ(handler.siblings().errorMessage(),
              QStringLiteral(
                  "orx::HalvaneFileResourceHandler|Provided reference type is different than expected."));
}

TEST_F(FileHandler, GivesItsReferenceAndCacheToTheFramework) {
    const auto reference = fileReference(file, QStringLiteral("run1.mzML"));
    const OpenFileHandler handler(reference, someCache());
    EXPECT_EQ(handler.reference(), reference);
    EXPECT_EQ(handler.cache(), someCache());
    const auto folderRef = folderReference(folder, QStringLiteral("raw"));
    const OpenFolderHandler folderHandler(folderRef, someCache());
    EXPECT_EQ(folderHandler.reference(), folderRef);
    EXPECT_EQ(folderHandler.cache(), someCache());
}

using FolderHandler = ResourceHandlers;

TEST_F(FolderHandler, AsksWhetherTheFolderExists) {
    const OpenFolderHandler handler(folderReference(folder, QStringLiteral("raw")));
    const auto task = handler.existsTask();
    EXPECT_TRUE(qobject_cast<HalvaneCheckExistenceTask*>(task.get()));
    EXPECT_EQ(task->parent(), nullptr);
    EXPECT_FALSE(run(*task).hasError());
    EXPECT_EQ(task->variantResult(), QVariant(true));
    EXPECT_EQ(server.log(), QStringList{QStringLiteral("GET /folders/%1").arg(folder)});
    EXPECT_FALSE(*OpenFolderHandler(folderReference(999, QStringLiteral("x"))).exists());
}

TEST_F(FolderHandler, FetchesTheFoldersMetadata) {
    const OpenFolderHandler handler(folderReference(folder, QStringLiteral("raw")));
    const auto task = handler.retrieveMetadataTask();
    EXPECT_TRUE(qobject_cast<HalvaneGetFolderMetadataTask*>(task.get()));
    EXPECT_EQ(task->parent(), nullptr);
    const auto metadata = handler.retrieveMetadata();
    ASSERT_FALSE(metadata.hasError());
    const auto folderMetadata = metadata->dynamicCast<HalvaneFolderResourceMetadata>();
    ASSERT_TRUE(folderMetadata);
    EXPECT_EQ(folderMetadata->id(), folder);
}

TEST_F(FolderHandler, DownloadsTheFolderIntoTheDirectory) {
    OpenFolderHandler handler(folderReference(folder, QStringLiteral("raw")));
    const auto task = handler.retrieveTask(DirPath(client.workDir()));
    EXPECT_TRUE(qobject_cast<HalvaneDownloadFolderTask*>(task.get()));
    EXPECT_EQ(task->parent(), nullptr);
    EXPECT_FALSE(run(*task).hasError());
    QFile downloaded(filePath(QStringLiteral("raw/run1.mzML")));
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), QByteArray("some content"));
}

//! Folders in a cache: what is in them changes under the same reference.
class FolderInCache : public ResourceHandlers {
protected:
    QSharedPointer<ResourceHandler> handler() {
        return *HalvaneResourceHandler::create(folderReference(folder, QStringLiteral("raw")), &cache);
    }
    QByteArray cached(const QString& name) {
        QFile entry(handler()->expectedPath()->toString() + u'/' + name);
        return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray("(nothing)");
    }
    int fetched() const { return server.count(QStringLiteral("GET */content")); }

    ResourceCache cache{filePath(QStringLiteral("cache"))};
};

TEST_F(FolderInCache, IsAskedForAgainAndWhatDiffersIsFetched) {
    ASSERT_TRUE(handler()->retrieve());
    EXPECT_EQ(fetched(), 1);
    server.service().addFile(QStringLiteral("run2.mzML"), "added", folder);
    ASSERT_TRUE(handler()->retrieve());
    EXPECT_EQ(fetched(), 2);
    EXPECT_EQ(cached(QStringLiteral("run1.mzML")), "some content");
    EXPECT_EQ(cached(QStringLiteral("run2.mzML")), "added");
    server.service().addVersion(file, "second version");
    ASSERT_TRUE(handler()->retrieve());
    EXPECT_EQ(fetched(), 3);
    EXPECT_EQ(cached(QStringLiteral("run1.mzML")), "second version");
    EXPECT_TRUE(cache.verify()->damaged.isEmpty());
}

TEST_F(FolderInCache, IsCompletedAfterARetrievalThatFailedHalfWay) {
    const int second = server.service().addFile(QStringLiteral("run2.mzML"), "second", folder);
    server.script(QStringLiteral("GET /files/%1/*content").arg(second),
                  ScriptedFault::failure(404, HalvaneServerErrorCode::NotFound, QStringLiteral("gone")));
    EXPECT_TRUE(handler()->retrieve().hasError());
    EXPECT_FALSE(handler()->isAvailableLocally());
    const auto retrieved = handler()->retrieve();
    ASSERT_TRUE(retrieved) << qPrintable(retrieved.errorMessage());
    EXPECT_EQ(cached(QStringLiteral("run1.mzML")), "some content");
    EXPECT_EQ(cached(QStringLiteral("run2.mzML")), "second");
    EXPECT_EQ(server.count(QStringLiteral("GET /files/%1/*content").arg(file)), 1);
}

TEST_F(FolderInCache, IsCompletedAfterTheServerWasLostHalfWay) {
    const int second = server.service().addFile(QStringLiteral("run2.mzML"), "second", folder);
    server.script(QStringLiteral("GET /files/%1/*content").arg(second),
                  ScriptedFault::networkError(NetworkErrorCode::TlsFailed));
    EXPECT_EQ(handler()->retrieve().error().domain(), ErrorDomain::Network);
    EXPECT_FALSE(handler()->isAvailableLocally());
    const auto retrieved = handler()->retrieve();
    ASSERT_TRUE(retrieved) << qPrintable(retrieved.errorMessage());
    EXPECT_EQ(cached(QStringLiteral("run1.mzML")), "some content");
    EXPECT_EQ(cached(QStringLiteral("run2.mzML")), "second");
    EXPECT_EQ(server.count(QStringLiteral("GET /files/%1/*content").arg(file)), 1)
        << "what had come before the failure is kept";
}

TEST_F(FolderInCache, IsTakenAsItIsWhenTheServerCannotBeReached) {
    ASSERT_TRUE(handler()->retrieve());
    server.script(QStringLiteral("*"), ScriptedFault::networkError(NetworkErrorCode::TlsFailed),
                  ScriptedHalvaneServer::Always);
    const auto taken = handler()->retrieve();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.warnings().size(), 1) << "that the server was not asked is said";
    EXPECT_EQ(cached(QStringLiteral("run1.mzML")), "some content");
    const auto refreshing = handler();
    refreshing->overrideRetrieveMode(ResourceHandler::RetrieveMode::Refresh);
    EXPECT_EQ(refreshing->retrieve().error().domain(), ErrorDomain::Network);
}

TEST_F(FolderInCache, WhatLiesInTheCacheIsNotInTheHistory) {
    ASSERT_TRUE(handler()->retrieve());
    const auto fileHandler =
        *HalvaneResourceHandler::create(fileReference(file, QStringLiteral("run1.mzML"), 1), &cache);
    ASSERT_TRUE(fileHandler->retrieve());
    QFile history(HalvanePaths::configDir() + QStringLiteral("/halvane.sqlite"));
    EXPECT_FALSE(history.exists());
}

TEST_F(FolderHandler, HasTheFrameworksAnswerToSiblings) {
    const auto handler =
        HalvaneResourceHandler::create(folderReference(folder, QStringLiteral("raw")), nullptr);
    ASSERT_FALSE(handler.hasError());
    const auto task = (*handler)->siblings();
    EXPECT_TRUE(task.error().is(ErrorCode::InvalidArgument));
    EXPECT_TRUE(passedThrough(task.error(), QStringLiteral("ResourceHandler::siblings")));
}

} // namespace
} // namespace orx::testing
