// Object store listings as a service may send them, from a loopback server that answers as an
// anonymous Azure Blob container: names that no store path reaches, listings that never end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/model/cloud/CloudStoreCore.h"
#include "support/CloudStores.h"
#include "support/LoopbackHttp.h"

namespace fs = std::filesystem;

namespace {

class ServiceListings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every page lists all of listed_ whatever prefix was asked for, as a careless service might.
    server_.Get("/acct/box", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.get_param_value("comp") != "list") {
        res.status = 404;
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><EnumerationResults><Blobs>";
      for (const std::string& name : listed_)
        xml += "<Blob><Name>" + name + "</Name><Properties><Content-Length>1</Content-Length></Properties></Blob>";
      xml += "</Blobs><NextMarker>" + nextMarker_ + "</NextMarker></EnumerationResults>";
      res.set_content(xml, "application/xml");
    });
    server_.Get("/acct/box/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = served_.find(req.matches[1].str());
      if (it == served_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    server_.Start();
    cloud::Connection c;
    c.provider = "azure";
    c.credentialType = "anonymous";
    c.host = "127.0.0.1";
    c.port = server_.Port();
    c.https = false;
    c.http.allowPlainHttp = true;
    c.http.connectTimeoutMs = 5000;
    c.http.lowSpeedSeconds = 10;
    c.pathStyle = true;
    c.account = "acct";
    c.container = "box";
    store_ = cloudtest::Open(c);
    ASSERT_TRUE(store_);
    BString root;
    store_->get_VSIRoot(&root);
    vsi_ = cloudtest::U8(std::u16string(root.view()));
  }
  void List(std::vector<std::string> names, std::string nextMarker = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    listed_ = std::move(names);
    nextMarker_ = std::move(nextMarker);
  }

  tessiktest::LoopbackHttp server_{std::chrono::seconds(120), 60};
  std::mutex mutex_;
  std::vector<std::string> listed_;
  std::string nextMarker_;
  std::map<std::string, std::string> served_;
  ComPtr<ICloudStorage2> store_;
  std::string vsi_;
  tessiktest::TempFolder local_;
};

}  // namespace

TEST_F(ServiceListings, NamesNoStorePathReachesAreLeftOut) {
  // A key with "." or ".." segments resolves, as a store path and as the HTTP path sent, to
  // another key; a key outside the folder asked for is not below it.
  const struct {
    std::vector<std::string> listed;
    const char* files;
  } cases[] = {
      {{"tree/a.txt", "tree/sub/b.txt", "tree/..x.txt"}, "..x.txt,a.txt,sub/b.txt"},
      {{"tree/a.txt", "tree/../escape.txt"}, "a.txt"},
      {{"tree/a.txt", "tree/./dot.txt", "tree/sub/.", "tree/.."}, "a.txt"},
      {{"tree/a.txt", "tree/sub/../../../up.txt"}, "a.txt"},
      {{"tree/a.txt", "other/x.txt", "treetop.txt"}, "a.txt"},
  };
  for (const auto& c : cases) {
    List(c.listed);
    EXPECT_EQ(cloudtest::FilesText(store_.As<IRasterCloudStorage>().Get(), u"/tree"), c.files) << c.listed.back();
  }
}

TEST_F(ServiceListings, ADownloadStaysInsideItsDestination) {
  // The ".." key's HTTP path reaches "escape.txt", which the service serves.
  served_ = {{"tree/a.txt", "A"}, {"escape.txt", "E"}};
  List({"tree/a.txt", "tree/../escape.txt"});
  ComPtr<ICloudPath> path;
  ASSERT_EQ(CreateObject(CLSID_CloudPath, &path), S_OK);
  path->put_Path(BString(cloudtest::U16(vsi_ + "/tree").c_str()));
  ComPtr<ICloudTransfer> transfer;
  ASSERT_EQ(CreateObject(CLSID_CloudTransfer, &transfer), S_OK);
  transfer->put_ThreadCount(1);
  const std::string to = local_.Utf8("dest");
  ASSERT_EQ(transfer->Run(path.Get(), BString(cloudtest::U16(to).c_str()), BString(u""), nullptr), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(to + "/a.txt"), "A");
  EXPECT_FALSE(fs::exists(local_.Utf8("escape.txt")));
}

TEST_F(ServiceListings, AListingWhosePagesRepeatEnds) {
  // Every page hands back the continuation it was asked with; the server's budget of 60
  // requests would end an endless walk with a 503 of its own.
  List({"tree/a.txt"}, "again");
  EXPECT_EQ(cloudtest::FilesText(store_.As<IRasterCloudStorage>().Get(), u"/tree"), "<error>");
  EXPECT_NE(cloudtest::TakeErrorDescription().find("does not advance"), std::string::npos);
  EXPECT_LE(server_.RequestsFor("/acct/box"), 3u);
  EXPECT_EQ(cloudtest::ListText(store_.Get(), u"/tree"), "<error>");
}
