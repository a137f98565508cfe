// Signatures (against the published vector and the SDK's own signer), credentials that the
// services refuse, connection files, and secrets kept out of every text a user or log sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/basekit/ServerLogger.h"
#include "platform/model/cloud/CloudConnection.h"
#include "platform/model/cloud/CloudSigning.h"
#include "support/CloudStores.h"

using cloudtest::Kind;

namespace {

// The example key published with the signature test vectors; it opens no account.
const char* const kVectorSecret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// Signs the same request with the SDK in a Node script and returns what the script prints, for
// comparison with our own result. The JSON is put together without escaping, so the values passed
// in must not contain quotes or backslashes.
std::string SdkSignature(const cloud::SigV4Request& r, const std::string& host, const std::string& pathForSdk) {
  std::string query = "{";
  for (size_t i = 0; i < r.query.size(); ++i)
    query += (i ? "," : "") + std::string("\"") + r.query[i].first + "\":\"" + r.query[i].second + "\"";
  query += "}";
  std::string headers = "{";
  bool first = true;
  for (const auto& [n, v] : r.headers) {
    if (n == "x-amz-date" || n == "x-amz-content-sha256") continue;  // the SDK adds both itself
    headers += (first ? "" : ",") + std::string("\"") + n + "\":\"" + v + "\"";
    first = false;
  }
  headers += "}";
  std::string json = "{\"method\":\"" + r.method + "\",\"host\":\"" + host + "\",\"path\":\"" + pathForSdk +
                     "\",\"query\":" + query + ",\"headers\":" + headers + ",\"payloadHash\":\"" + r.payloadHash +
                     "\",\"accessKeyId\":\"" + r.accessKeyId + "\",\"secret\":\"" + r.secret + "\",\"region\":\"" +
                     r.region + "\",\"service\":\"" + r.service + "\",\"date\":\"" + r.amzDate + "\"}";
  // The variable lets a test run from elsewhere name the script folder; without it the source tree
  // is used.
  const char* scripts = std::getenv("TESSIK_EMULATOR_SCRIPTS");
  std::string dir = scripts ? scripts : TESSIK_SOURCE_DIR "/tests/emulators";
  return cloudtest::RunWithInput("node " + dir + "/sigv4.js", json);
}

}  // namespace

TEST(SignatureV4, PublishedGetVanillaVector) {
  cloud::SigV4Request r;
  r.method = "GET";
  r.canonicalUri = "/";
  // The names are given in mixed case, but the signed header list has them in lower case. A signer
  // that copied them as written would give another signature.
  r.headers = {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", "20150830T123600Z"}};
  r.payloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  r.accessKeyId = "AKIDEXAMPLE";
  r.secret = kVectorSecret;
  r.region = "us-east-1";
  r.service = "service";
  // The full time goes into the signature, and its first eight characters, 20150830, form the date
  // in the credential scope.
  r.amzDate = "20150830T123600Z";
  EXPECT_EQ(cloud::SignV4(r),
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
            "SignedHeaders=host;x-amz-date, "
            "Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
}

TEST(SignatureV4, AgreesWithTheSdkSigner) {
  // Port 0 means the emulator could not be had. The test fails instead of skipping, so a missing
  // setup does not pass for agreement.
  if (cloudtest::EmulatorPort(Kind::kS3) == 0) FAIL() << "node modules are not installed";
  // The requests the S3 store sends: listings with queries that need encoding, objects whose
  // keys need encoding, bodies signed by their hash.
  const struct {
    const char* method;
    const char* path;  // encoded as the store sends it
    const char* sdkPath;  // the same path as the SDK's S3 client hands it over (encoded, not escaped again)
    cloud::NameValues query;
    const char* payload;
  } cases[] = {
      {"GET", "/bucket", "/bucket", {{"list-type", "2"}, {"prefix", "area/t1/a b/"}, {"delimiter", "/"}}, ""},
      {"GET", "/bucket", "/bucket", {{"list-type", "2"}, {"continuation-token", "x+y/z=="}, {"max-keys", "5"}}, ""},
      {"PUT", "/bucket/gavrincache/svc/L00/R0000C0000.bundle", "/bucket/gavrincache/svc/L00/R0000C0000.bundle", {},
       "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
      {"HEAD", "/bucket/with%20space/%C3%A9t%C3%A9%2A.txt", "/bucket/with%20space/%C3%A9t%C3%A9%2A.txt", {}, ""},
      {"DELETE", "/bucket/a~b_c-d.e", "/bucket/a~b_c-d.e", {}, ""},
  };
  // The query values are passed unencoded, as in "x+y/z==", and both signers must encode them
  // alike. The paths are already encoded, and encoding "%20" a second time would break the match.
  for (const auto& c : cases) {
    cloud::SigV4Request r;
    r.method = c.method;
    r.canonicalUri = c.path;
    r.query = c.query;
    // A case without a payload uses the hash of an empty body, as the signature needs a payload
    // hash in any event.
    r.payloadHash = *c.payload ? c.payload : "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // The hash and date headers repeat the request's own fields. They have to agree, since both
    // the headers and the fields enter the signature.
    r.headers = {{"host", "127.0.0.1:9000"}, {"x-amz-content-sha256", r.payloadHash}, {"x-amz-date", "20240229T235959Z"}};
    r.accessKeyId = "AKIDEXAMPLE";
    r.secret = kVectorSecret;
    r.region = "eu-west-3";
    r.service = "s3";
    r.amzDate = "20240229T235959Z";
    EXPECT_EQ(cloud::SignV4(r), SdkSignature(r, "127.0.0.1:9000", c.sdkPath)) << c.method << " " << c.path;
  }
}

namespace {
// A store whose credential is wrong, with a captured log: every failure text is free of it.
void ExpectRefusedWithoutSecret(const cloud::Connection& c, const std::string& secret) {
  // The capture starts before the store is opened, so messages logged while opening are searched
  // too.
  platform::ScopedLogCapture log;
  ComPtr<ICloudStorage2> store = cloudtest::Open(c);
  ASSERT_TRUE(store);
  tessiktest::TempFolder scratch;
  cloudtest::WriteFile(scratch / "f.txt", "x");
  HRESULT hr = store->Upload(BString(scratch.Path("f.txt").c_str()), BString(u"f.txt"), BString(u""));
  EXPECT_EQ(hr, E_ACCESSDENIED);
  // The description is taken right after the failed call, before another call can replace the
  // error information. "HTTP 403" shows that the service itself refused and not some check ahead
  // of the request.
  std::string description = cloudtest::TakeErrorDescription();
  EXPECT_NE(description.find("HTTP 403"), std::string::npos) << description;
  EXPECT_EQ(description.find(secret), std::string::npos) << description;
  // Not even the name of the signature parameter may appear, as that would mean part of the
  // request address got into the text.
  EXPECT_EQ(description.find("sig="), std::string::npos) << description;
  SAFEARRAY* names = nullptr;
  // Listing takes another path than uploading, so its error text is searched separately.
  EXPECT_EQ(store->ListFolder(BString(u"/"), &names), E_ACCESSDENIED);
  description = cloudtest::TakeErrorDescription();
  EXPECT_EQ(description.find(secret), std::string::npos) << description;
  // Records are searched whatever their level or source.
  for (const ServerLogRecord& r : log.Records()) EXPECT_EQ(r.text.ToUtf8().find(secret), std::string::npos);
}
}  // namespace

TEST(AzureCredentials, WrongKeyAndWrongSasAreRefused) {
  // Without the emulator the refusals could not be told from a failed connection, so the test
  // fails at once.
  if (cloudtest::EmulatorPort(Kind::kAzure) == 0) FAIL() << "azurite is not running";
  cloud::Connection c = cloudtest::FreshConnection(Kind::kAzure);
  std::string wrongKey = "V3JvbmdLZXlXcm9uZ0tleVdyb25nS2V5V3JvbmdLZXk=";
  c.secret = wrongKey;
  ExpectRefusedWithoutSecret(c, wrongKey);

  cloud::Connection sas = cloudtest::FreshConnection(Kind::kAzure);
  sas.credentialType = "sastoken";
  std::string good = cloudtest::AzuriteSas();
  // Overwrites the first four characters of the signature: "sig=" is four long, so + 4 is where
  // the signature starts and + 8 is where the untouched rest goes on. The other token fields stay
  // valid, which leaves the signature as the reason for the refusal.
  std::string badSig = good.substr(0, good.find("sig=") + 4) + "AAAA" + good.substr(good.find("sig=") + 8);
  sas.secret = badSig;
  // Searches for the token from the signature's first character on, without the parameter name.
  ExpectRefusedWithoutSecret(sas, badSig.substr(badSig.find("sig=") + 4));

  // The right token works, also with a leading "?".
  sas.secret = "?" + good;
  // The store is opened anew after the secret has changed.
  ComPtr<ICloudStorage2> store = cloudtest::Open(sas);
  tessiktest::TempFolder scratch;
  cloudtest::WriteFile(scratch / "f.txt", "by token");
  EXPECT_EQ(store->Upload(BString(scratch.Path("f.txt").c_str()), BString(u"t/f.txt"), BString(u"")), S_OK);
  EXPECT_EQ(cloudtest::ListText(store.Get(), u"t"), "f.txt");
  // A read-only token cannot write.
  sas.secret = cloudtest::AzuriteSas("rl");
  store = cloudtest::Open(sas);
  EXPECT_EQ(store->Upload(BString(scratch.Path("f.txt").c_str()), BString(u"t/g.txt"), BString(u"")), E_ACCESSDENIED);
  EXPECT_EQ(cloudtest::ListText(store.Get(), u"t"), "f.txt");
}

namespace {
// Writes connection files with chosen permissions into a folder that lasts for one test.
class ConnectionFiles : public ::testing::Test {
 protected:
  // The mode is set after writing because the process's umask could take bits away from a newly
  // created file. Writing the same name again replaces the text and the mode, so the cases of a
  // table can share one file name.
  std::string Write(const std::string& name, const std::string& json, mode_t mode) {
    std::string path = scratch_ / name;
    cloudtest::WriteFile(path, json);
    chmod(path.c_str(), mode);
    return path;
  }
  tessiktest::TempFolder scratch_;
};
}  // namespace

TEST_F(ConnectionFiles, SecretsStandOnlyWhereOthersCannotReadThem) {
  const std::string secret = "c2RkubG6PYiqnJ7tKn41jOSsjNEvqW==";
  // The line end that an editor leaves in a key file must not become part of the secret; the
  // comparison below is with the text without it.
  std::string keyFile = Write("key", secret + "\n", 0600);
  std::string sharedKey = Write("shared-key", secret, 0644);
  setenv("TESSIK_TEST_SECRET", secret.c_str(), 1);
  // The variable might exist in the environment of whoever runs the tests.
  unsetenv("TESSIK_TEST_UNSET");
  // The object is left open on purpose: a case appends its way of giving the secret and the
  // closing brace.
  std::string base = R"({"provider":"azure","endpoint":"127.0.0.1:10000","https":false,"allowPlainHttp":true,)"
                     R"("account":"acct","container":"c",)";
  // What counts is the mode of the file that holds the secret itself. A connection file with mode
  // 0644 is accepted when it just names a variable or a key file, but refused when the secret
  // stands in it; the key file is held to the same rule. Giving two sources is an error even if
  // both hold the same secret, and so is giving none, except for anonymous access.
  const struct {
    const char* name;
    std::string json;
    mode_t mode;
    HRESULT hr;
  } cases[] = {
      {"inline, owner only", base + R"("secret":")" + secret + "\"}", 0600, S_OK},
      {"inline, group may read", base + R"("secret":")" + secret + "\"}", 0640, E_ACCESSDENIED},
      {"inline, anyone may read", base + R"("secret":")" + secret + "\"}", 0644, E_ACCESSDENIED},
      {"environment", base + R"("secretEnv":"TESSIK_TEST_SECRET"})", 0644, S_OK},
      {"unset environment", base + R"("secretEnv":"TESSIK_TEST_UNSET"})", 0644, E_INVALIDARG},
      {"key file", base + R"("secretFile":")" + keyFile + "\"}", 0644, S_OK},
      {"key file others may read", base + R"("secretFile":")" + sharedKey + "\"}", 0644, E_ACCESSDENIED},
      {"two secrets", base + R"("secretEnv":"TESSIK_TEST_SECRET","secretFile":")" + keyFile + "\"}", 0600, E_INVALIDARG},
      {"no secret", base + R"("credentialType":"accesskey"})", 0600, E_INVALIDARG},
      {"anonymous needs none", base + R"("credentialType":"anonymous"})", 0644, S_OK},
  };
  for (const auto& c : cases) {
    cloud::Connection out;
    std::string error;
    HRESULT hr = cloud::ReadConnectionFile(Write("conn.json", c.json, c.mode), &out, &error);
    EXPECT_EQ(hr, c.hr) << c.name << ": " << error;
    // This holds for successful reads as well as for refusals: the message must not quote the
    // secret.
    EXPECT_EQ(error.find(secret), std::string::npos) << c.name;
    // Wherever the secret came from, the result carries the same text; anonymous access has none
    // to compare.
    if (SUCCEEDED(hr) && out.credentialType != "anonymous") {
      EXPECT_EQ(out.secret, secret) << c.name;
    }
  }
}

TEST_F(ConnectionFiles, ProvidersAndCredentialTypesOutsideTheBuiltOnesAreRefusedByName) {
  // Two kinds of refusal are kept apart: E_NOTIMPL for names that are known but not supported, and
  // E_INVALIDARG for names that are unknown. Supported names match whatever their case. The
  // message has to name the refused word so that a user can find it in the file.
  const struct {
    const char* provider;
    const char* credential;
    HRESULT hr;
    const char* says;
  } cases[] = {
      {"Azure", "AccessKey", S_OK, ""},
      {"azure", "sastoken", S_OK, ""},
      {"AMAZON", "accesskey", S_OK, ""},
      {"amazon", "iamrole", E_NOTIMPL, "\"iamrole\" for amazon is not supported"},
      {"azure", "serviceprincipal", E_NOTIMPL, "\"serviceprincipal\" for azure is not supported"},
      {"azure", "userassignedidentity", E_NOTIMPL, "not supported"},
      {"amazon", "sastoken", E_NOTIMPL, "not supported"},
      {"azure", "password", E_INVALIDARG, "\"password\" for azure is unknown"},
      {"google", "accesskey", E_NOTIMPL, "\"google\" is not supported"},
      {"alibaba", "accesskey", E_NOTIMPL, "\"alibaba\" is not supported"},
      {"azuredatalakestore", "accesskey", E_NOTIMPL, "not supported"},
      {"dropbox", "accesskey", E_INVALIDARG, "unknown cloud provider"},
  };
  for (const auto& c : cases) {
    // The object carries the fields of both providers, container as well as bucket, so a refusal
    // cannot come from a missing field.
    std::string json = std::string(R"({"provider":")") + c.provider + R"(","credentialType":")" + c.credential +
                       R"(","endpoint":"h:1","account":"a","container":"c","bucket":"b","accessKeyId":"k",)"
                       R"("secret":"c2VjcmV0"})";
    cloud::Connection out;
    std::string error;
    EXPECT_EQ(cloud::ReadConnectionFile(Write("conn.json", json, 0600), &out, &error), c.hr) << c.provider;
    // For the accepted cases the expected text is empty, and an empty text is found in any string,
    // so this check passes for them.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST_F(ConnectionFiles, EndpointsSchemesAndFolders) {
  // An endpoint without a port gets 443, and the brackets around an IPv6 address are not part of
  // the host. Plain HTTP needs both "https": false and the explicit permission. A path inside the
  // endpoint, a missing bucket and a relative folder are errors. A folder store has no host, so
  // host and port stay empty and 0.
  const struct {
    std::string json;
    HRESULT hr;
    const char* host;
    int port;
  } cases[] = {
      {R"({"provider":"amazon","endpoint":"s3.example.test","bucket":"b","accessKeyId":"k","secret":"s"})", S_OK,
       "s3.example.test", 443},
      {R"({"provider":"amazon","endpoint":"[::1]:9000","https":false,"allowPlainHttp":true,"bucket":"b","accessKeyId":"k","secret":"s"})",
       S_OK, "::1", 9000},
      {R"({"provider":"amazon","endpoint":"h:9000","https":false,"bucket":"b","accessKeyId":"k","secret":"s"})",
       E_INVALIDARG, "", 0},  // plain http only when allowed
      {R"({"provider":"amazon","endpoint":"h/x:1","bucket":"b","accessKeyId":"k","secret":"s"})", E_INVALIDARG, "", 0},
      {R"({"provider":"amazon","endpoint":"h:1","accessKeyId":"k","secret":"s"})", E_INVALIDARG, "", 0},
      {R"({"provider":"folder","path":"relative/folder"})", E_INVALIDARG, "", 0},
      {R"({"provider":"folder","path":"/abs/folder"})", S_OK, "", 0},
      {R"(["not", "an", "object"])", E_INVALIDARG, "", 0},
      {R"({"provider": 7})", E_INVALIDARG, "", 0},
  };
  for (const auto& c : cases) {
    cloud::Connection out;
    std::string error;
    EXPECT_EQ(cloud::ReadConnectionFile(Write("conn.json", c.json, 0600), &out, &error), c.hr) << c.json << error;
    // Host and port are compared for the accepted cases alone; a refused file promises nothing
    // about the output.
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(out.host, c.host);
      EXPECT_EQ(out.port, c.port);
    }
  }
  cloud::Connection out;
  std::string error;
  // A missing file has its own code, so a caller can tell it from a file with wrong content.
  EXPECT_EQ(cloud::ReadConnectionFile(scratch_ / "absent.json", &out, &error), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(ConnectionFiles, TheReaderObjectOpensTheStoreAndReportsThroughErrorInformation) {
  ComPtr<ICloudConnectionFile> reader;
  ASSERT_EQ(CreateObject(CLSID_CloudConnectionFile, &reader), S_OK);
  std::string path = Write("conn.json", R"({"provider":"amazon","credentialType":"iamrole","endpoint":"h:1","bucket":"b"})", 0600);
  // The refusal comes back as the result code, and the readable reason travels separately as COM
  // error information.
  EXPECT_EQ(reader->Open(BString(cloudtest::U16(path).c_str()), 0), E_NOTIMPL);
  EXPECT_NE(cloudtest::TakeErrorDescription().find("iamrole"), std::string::npos);
  ComPtr<IUnknown> connection;
  // After a failed open the getter still succeeds and gives null, so callers must test the pointer
  // and not just the result.
  EXPECT_EQ(reader->get_Connection(&connection), S_OK);
  EXPECT_FALSE(connection);
  // The reader object is used again after its failure; the earlier error must not stick to it.
  path = Write("conn.json", "{\"provider\":\"folder\",\"path\":\"" + scratch_.Utf8() + "\"}", 0600);
  ASSERT_EQ(reader->Open(BString(cloudtest::U16(path).c_str()), 0), S_OK);
  reader->get_Connection(&connection);
  // The store is one object with several interfaces, reached here by query from the plain
  // IUnknown.
  ComPtr<ICloudStorage2> store = connection.As<ICloudStorage2>();
  ASSERT_TRUE(store);
  EXPECT_TRUE(connection.As<IRasterCloudStorage>());
  BString root;
  store->get_VSIRoot(&root);
  std::string inside;
  // The root identifies the open store, and the rest is resolved inside it: "/a/../b" steps back
  // over a and comes out as "/b".
  EXPECT_TRUE(cloud::FindStoreByVsiPath(std::u16string(root.view()) + u"/a/../b", &inside));
  EXPECT_EQ(inside, "/b");
  // A well-formed path whose number belongs to no open store finds nothing.
  EXPECT_FALSE(cloud::FindStoreByVsiPath(u"/vsitessik/999999999/x", &inside));
  // Climbing above the store's root is refused and not cut off at the root, since such a path
  // could otherwise name something outside the store.
  EXPECT_FALSE(cloud::FindStoreByVsiPath(std::u16string(root.view()) + u"/../..", &inside));
}
