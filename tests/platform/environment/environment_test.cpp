// The environment manager and its server environment, the directory settings.
#include <gtest/gtest.h>

#include <string>

#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/ServerProcess.h"
#include "platform/model/environment/DirectorySettings.h"
#include "platform/model/environment/Environment.h"
#include "platform/win/Registry.h"
#include "support/ModelObjects.h"

using modeltest::Take;

namespace {

// Checks two things: the server environment can be reached only while a ScopedServerProcess is
// alive, and directory settings follow the registry values as they stand at each call. This helper
// builds the manager, asks it for the environment as a plain IUnknown and queries that for
// IServerEnvironment. Outside a declared server the lookup still has to count as a success, so
// absence shows up as a null pointer and not as an error code. The manager tests compare the
// result before, during and after the declaration.
ComPtr<IServerEnvironment> ServerEnvironment() {
  ComPtr<IEnvironmentManager> manager;
  EXPECT_EQ(S_OK, CreateObject(kEnvironmentManagerClass, &manager));
  ComPtr<IUnknown> env;
  EXPECT_TRUE(SUCCEEDED(manager->GetEnvironment(MakeUID(kServerEnvironmentUID), &env)));
  return ComPtr<IServerEnvironment>::QueryFrom(env);
}

}  // namespace

TEST(EnvironmentManager, TheServerEnvironmentExistsOnlyInADeclaredServer) {
  EXPECT_EQ(nullptr, ServerEnvironment().Get()) << "a plain process";
  // Both creations must yield the same object, which is why `a`, obtained before any server is
  // declared, can still be questioned inside the scope below.
  ComPtr<IEnvironmentManager> a, b;
  CreateObject(kEnvironmentManagerClass, &a);
  CreateObject(kEnvironmentManagerClass, &b);
  EXPECT_TRUE(IsSameObject(a, b)) << "one manager per process";
  ComPtr<IUnknown> env;
  EXPECT_EQ(E_INVALIDARG, a->GetEnvironment(nullptr, &env));
  EXPECT_EQ(E_POINTER, a->GetEnvironment(MakeUID(kServerEnvironmentUID), nullptr));
  {
    platform::ScopedServerProcess server({u"MapService", u"jobs/scratch", u"/srv/gis"});
    // A well-formed id that matches nothing gives S_FALSE, unlike the null id above, which is an
    // error.
    EXPECT_EQ(S_FALSE, a->GetEnvironment(MakeUID(IEnvironmentManager::iid), &env)) << "an id no environment has";
    auto s = ServerEnvironment();
    ASSERT_TRUE(s);
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, s->get_ScratchDirectory(&text));
    EXPECT_EQ(u"jobs/scratch", Take(text));
    // A relative path is joined to the third constructor string, while an absolute one comes back
    // unchanged.
    struct Case {
      const OLECHAR* in;
      std::u16string out;
    } cases[] = {{u"jobs/scratch", u"/srv/gis/jobs/scratch"}, {u"/abs/folder", u"/abs/folder"}};
    for (const Case& k : cases) {
      BSTR path = nullptr;
      EXPECT_EQ(S_OK, s->ResolvePath(k.in, &path));
      EXPECT_EQ(k.out, Take(path));
    }
    BSTR none = nullptr;
    EXPECT_EQ(E_INVALIDARG, s->ResolvePath(u"", &none));

    // The capture has to exist before AddMessage runs, or the record would not be collected. The
    // record's source is the first constructor string.
    platform::ScopedLogCapture capture;
    ComPtr<IServerLog> log;
    ASSERT_EQ(S_OK, s->get_Log(&log));
    EXPECT_EQ(S_OK, log->AddMessage(2, 10005, u"scale notice"));
    const auto records = capture.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(2, records[0].level);
    EXPECT_EQ(10005, records[0].code);
    EXPECT_EQ(u"MapService", records[0].source.str());
    EXPECT_EQ(u"scale notice", records[0].text.str());
  }
  EXPECT_EQ(nullptr, ServerEnvironment().Get()) << "the declaration ended";
}

TEST(DirectorySettings, FoldersAndSwitchesFromTheSettings) {
  // Declared first, so it is destroyed last, after `settings` has been released.
  platform::ScopedRegistryTestValues restore;
  ComPtr<IDirectorySettings> settings;
  ASSERT_EQ(S_OK, CreateObject(kDirectorySettingsClass, &settings));
  BSTR folder = nullptr;
  // With no value stored, the call still succeeds and hands back empty text, and the folder counts
  // as not disabled.
  EXPECT_EQ(S_OK, settings->get_Directory(kovoDirectoryCaches, &folder));
  EXPECT_EQ(u"", Take(folder));
  EXPECT_EQ(S_FALSE, settings->IsOutputDisabled(kovoDirectoryCaches, 0));

  const OLECHAR* key = u"Software\\KOVO\\Tessik\\Directories";
  // The value name carries the number of the directory kind, so kovoDirectoryCaches reads
  // Directory2. The settings object already exists here, so it must pick up later changes.
  platform::SetRegistryStringForTest(HKEY_CURRENT_USER, key, u"Directory2", u"/srv/caches");
  platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, key, u"Directory2Disabled", 1);
  platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, key, u"Directory3Disabled", 0);
  EXPECT_EQ(S_OK, settings->get_Directory(kovoDirectoryCaches, &folder));
  EXPECT_EQ(u"/srv/caches", Take(folder));
  EXPECT_EQ(S_OK, settings->IsOutputDisabled(kovoDirectoryCaches, 0));
  // An explicit 0 answers the same as a missing value.
  EXPECT_EQ(S_FALSE, settings->IsOutputDisabled(static_cast<kovoDirectoryKind>(3), 0));
  // A nonzero second argument is refused even though this kind is disabled.
  EXPECT_EQ(E_INVALIDARG, settings->IsOutputDisabled(kovoDirectoryCaches, 1));
  EXPECT_EQ(E_POINTER, settings->get_Directory(kovoDirectoryCaches, nullptr));
}
