#include "HalvaneConnection.h"
#include "HalvanePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

using namespace orx;

namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void TearDown() override {
        HalvaneConnection::instance().setSettings(HalvaneSettings());
        HalvaneConnection::instance().setCredentials(QString(), QByteArray());
    }
    static HalvaneConnection& connect(const QString& url) {
        HalvaneConnection::instance().setSettings(
            HalvaneSettings(HalvaneMachineSettings(QUrl(url)), HalvaneUserSettings()));
        return HalvaneConnection::instance();
    }
};

//! Sets an environment variable for one scope.
class Environment {
public:
    Environment(const char* name, const QString& value) : m_name(name), m_before(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~Environment() {
        if (m_before.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_before);
    }
    Q_DISABLE_COPY_MOVE(Environment)

private:
    const char* m_name;
    QByteArray m_before;
};

mode_t permissions(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
    return status.st_mode & 07777;
}

} // namespace

TEST_F(ConnectionTest, ApiUrlKeepsTheBasePathOfTheServer) {
    const QList<QPair<const char*, const char*>> rows = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/api/v1"},
        {"https://lab.example.org/halvane", "https://lab.example.org/halvane/api/v1"},
        {"https://lab.example.org/a%20b//", "https://lab.example.org/a%20b/api/v1"},
        {"https://anna:secret@lab.example.org/x?q=1#f", "https://lab.example.org/x/api/v1"},
        {"http://[::1]:80/", "http://[::1]:80/api/v1"},
    };
    for (const auto& [given, expected] : rows)
        EXPECT_EQ(connect(QString::fromLatin1(given)).apiUrl().toEncoded(), QByteArray(expected)) << given;
}

TEST_F(ConnectionTest, NamesTheServerWithoutItsSpelling) {
    const QList<QPair<const char*, const char*>> rows = {
        {"https://Lab.Example.ORG", "https://lab.example.org:443"},
        {"https://lab.example.org:443/", "https://lab.example.org:443"},
        {"https://anna:secret@lab.example.org/base", "https://lab.example.org:443/base"},
        {"https://lab.example.org/base//", "https://lab.example.org:443/base"},
        {"https://lab.example.org/Base/x", "https://lab.example.org:443/Base/x"},
        {"http://lab.example.org", "http://lab.example.org:80"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
    };
    for (const auto& [given, expected] : rows)
        EXPECT_EQ(connect(QString::fromLatin1(given)).serverKey(), QString::fromLatin1(expected)) << given;
}

TEST_F(ConnectionTest, HasNoUrlWithoutAUsableServer) {
    for (const char* given :
         {"", "lab.example.org", "ftp://lab.example.org", "http://", "http://a b/", "/path"}) {
        EXPECT_FALSE(connect(QString::fromLatin1(given)).apiUrl().isValid()) << given;
        EXPECT_TRUE(HalvaneConnection::instance().serverKey().isEmpty()) << given;
    }
}

TEST_F(ConnectionTest, KnowsWhoIsLoggedIn) {
    HalvaneConnection& connection = HalvaneConnection::instance();
    EXPECT_FALSE(connection.isAuthenticated());
    connection.setCredentials(QStringLiteral("anna"), "secret");
    EXPECT_TRUE(connection.isAuthenticated());
    EXPECT_EQ(connection.userName(), QStringLiteral("anna"));
    EXPECT_EQ(connection.token(), QByteArray("secret"));
}

TEST_F(ConnectionTest, IsReadWhileItIsReplaced) {
    HalvaneConnection& connection = HalvaneConnection::instance();
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            connection.setCredentials(QStringLiteral("anna"), QByteArray(8, char('a' + i % 26)));
            connect(QStringLiteral("http://h%1").arg(i));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const QByteArray token = connection.token();
        EXPECT_EQ(token, QByteArray(token.size(), token.isEmpty() ? 'a' : token.front()));
        const QString key = connection.serverKey();
        EXPECT_TRUE(key.isEmpty() || key.endsWith(QStringLiteral(":80"))) << qPrintable(key);
    }
    writer.join();
}

TEST(HalvaneSettings, HaveUsableDefaults) {
    const HalvaneSettings settings;
    EXPECT_FALSE(settings.machineSettingsPtr()->url().isValid());
    EXPECT_TRUE(settings.userSettingsPtr()->tempDirTemplate().endsWith(QStringLiteral("XXXXXX")));
    EXPECT_TRUE(QDir::isAbsolutePath(settings.userSettingsPtr()->tempDirTemplate()));
}

TEST(HalvanePaths, VariablesWin) {
    const Environment config("HALVANE_CONFIG_DIR", QStringLiteral("/x/config/"));
    const Environment cache("HALVANE_CACHE_DIR", QStringLiteral("/x/cache"));
    EXPECT_EQ(HalvanePaths::configDir(), QStringLiteral("/x/config"));
    EXPECT_EQ(HalvanePaths::cacheDir(), QStringLiteral("/x/cache"));
    EXPECT_TRUE(HalvanePaths::configDirIsOverridden());
}

TEST(HalvanePaths, ElseTheUsersOwnDirectories) {
    const Environment config("HALVANE_CONFIG_DIR", QString());
    const Environment cache("HALVANE_CACHE_DIR", QString());
    const Environment xdgConfig("XDG_CONFIG_HOME", QStringLiteral("/home/anna/.config"));
    const Environment xdgCache("XDG_CACHE_HOME", QStringLiteral("/home/anna/.cache"));
    EXPECT_EQ(HalvanePaths::configDir(), QStringLiteral("/home/anna/.config/halvane"));
    EXPECT_EQ(HalvanePaths::cacheDir(), QStringLiteral("/home/anna/.cache/halvane"));
    EXPECT_FALSE(HalvanePaths::configDirIsOverridden());
}

TEST(HalvanePaths, ARelativeVariableCountsFromTheWorkingDirectory) {
    const Environment config("HALVANE_CONFIG_DIR", QStringLiteral("conf"));
    EXPECT_EQ(HalvanePaths::configDir(), QDir::currentPath() + QStringLiteral("/conf"));
}

TEST(HalvanePaths, DirectoriesAreTheOwnersAlone) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/c"));
    ASSERT_FALSE(HalvanePaths::ensurePrivateDir(path).hasError());
    EXPECT_EQ(permissions(path), mode_t(0700));
    EXPECT_EQ(permissions(dir.filePath(QStringLiteral("a"))), mode_t(0700));
    EXPECT_FALSE(HalvanePaths::ensurePrivateDir(path).hasError()) << "it may be there already";
}

TEST(HalvanePaths, AnExistingDirectoryKeepsItsPermissions) {
    const QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0750), 0);
    ASSERT_FALSE(HalvanePaths::ensurePrivateDir(dir.path()).hasError());
    EXPECT_EQ(permissions(dir.path()), mode_t(0750));
}

TEST(HalvanePaths, AFileInTheWayIsAnErrorThatNamesTheDirectory) {
    const QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("config")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QString& path : {file.fileName(), file.fileName() + QStringLiteral("/below")}) {
        const Error error = HalvanePaths::ensurePrivateDir(path);
        ASSERT_TRUE(error.hasError());
        EXPECT_TRUE(error.errorMessage().contains(file.fileName())) << qPrintable(error.errorMessage());
    }
}
