// The server engine's connection: bounded waits, the password file, the schema.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "PgTestServer.h"
#include "store/PgStore.h"
#include "store/StoreErrors.h"

namespace vedalia {
namespace {

using testing::PgTestServer;

EngineError::Kind ConnectFailure(const QString& url, const QString& password) {
  try {
    PgConnection c;
    c.Connect(url, password, {2, 2000});
  } catch (const EngineError& e) {
    return e.kind();
  }
  return EngineError::Kind::Usage;  // connected: no failure
}

TEST(PgServer, ConnectingFailsAsAnEngineErrorOrSucceeds) {
  PgTestServer& server = PgTestServer::Shared();
  const QString role = QLatin1String(PgTestServer::kPasswordRole);
  const QString password = QLatin1String(PgTestServer::kPassword);
  const struct {
    QString url, password;
    EngineError::Kind expected;
  } cases[] = {
      {server.Url("postgres"), "", EngineError::Kind::Usage},
      {"postgresql://vedalia@/postgres?host=/nonexistent/socket", "", EngineError::Kind::Io},
      {server.Url("no_such_database"), "", EngineError::Kind::Io},
      {server.Url("postgres", role), "", EngineError::Kind::Io},
      {server.Url("postgres", role), "wrong", EngineError::Kind::Io},
      {server.Url("postgres", role), password, EngineError::Kind::Usage},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConnectFailure(c.url, c.password), c.expected) << c.url.toStdString();
}

TEST(PgServer, ALongStatementIsCancelledAndTheConnectionGoesOn) {
  PgConnection c;
  c.Connect(PgTestServer::Shared().Url("postgres"), QString(), {2, 300});
  EXPECT_THROW(c.Exec(QStringLiteral("SELECT pg_sleep(20)")), EngineError);
  EXPECT_EQ(c.LastSqlState(), QStringLiteral("57014"));
  EXPECT_EQ(c.Exec(QStringLiteral("SELECT $1::int + 1"), {QStringLiteral("41")}).rows[0][0],
            QStringLiteral("42"));
}

TEST(PgServer, TheSettingFileNamesTheServerAndAPrivatePasswordFile) {
  PgTestServer& server = PgTestServer::Shared();
  QTemporaryDir dir;
  const QString url = server.Url(server.NewDatabase().section('/', 3).section('?', 0, 0),
                                 QLatin1String(PgTestServer::kPasswordRole));
  QFile conf(dir.filePath("machine.conf"));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write("[General]\nInstallMode=HD\nStore=" + url.toUtf8() + "\n");
  conf.close();
  qputenv("VEDALIA_MACHINE_SETTINGS", conf.fileName().toLocal8Bit());
  QFile pass(dir.filePath(kStorePasswordFileName));
  ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
  pass.write(QByteArray(PgTestServer::kPassword) + "\n");
  pass.close();

  pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  EXPECT_THROW(ConfiguredServer(), EngineError) << "others may read it";
  pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  const std::optional<ServerLocation> location = ConfiguredServer();
  ASSERT_TRUE(location);
  EXPECT_EQ(location->url, url);
  server.Admin("ALTER DATABASE " + url.section('/', 3).section('?', 0, 0) + " OWNER TO " +
               PgTestServer::kPasswordRole);
  PgConnection c;
  c.Connect(location->url, location->password);
  CreateServerSchema(c);
  EXPECT_THROW(CreateServerSchema(c), EngineError) << "never over existing tables";
  EXPECT_EQ(c.Exec("SELECT count(*) FROM \"users\", \"results\"").rows[0][0], "0");

  conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
  conf.write("InstallMode=HD\n");
  conf.close();
  EXPECT_FALSE(ConfiguredServer()) << "without Store= the embedded file";
  qunsetenv("VEDALIA_MACHINE_SETTINGS");
}

TEST(PgServer, StatementsAndUrlsAsTheServerAndPeopleSeeThem) {
  QStringList names;
  EXPECT_EQ(ServerStatementText("SELECT * FROM `users` WHERE a = 'x`y:z' AND b =:B AND c = :c1 "
                                "AND d = :B AND e = f::int;",
                                &names),
            "SELECT * FROM \"users\" WHERE a = 'x`y:z' AND b =$1 AND c = $2 AND d = $1 AND "
            "e = f::int;");
  EXPECT_EQ(names, QStringList({"B", "c1"}));
  EXPECT_EQ(RedactedUrl("postgresql://teacher:pa55@server:5432/school"),
            "postgresql://teacher:***@server:5432/school");
  EXPECT_EQ(RedactedUrl("postgresql://server/school?password=pa55&port=1"),
            "postgresql://server/school?password=***&port=1");
}

}  // namespace
}  // namespace vedalia
