// The XML stream: IStream over a byte buffer that loads and saves whole files.
#include <cstring>
#include <string>

#include "platform/basekit/File.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/stream/StreamBase.h"
#include "platform/model/xml/Xml.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"
#include "platform/win/WinError.h"

namespace {

// Holds the document as UTF-8 bytes with one position shared by reads, writes and seeks. The
// string methods convert to and from UTF-16 at the edge.
class XMLStream final : public stream_detail::StreamBase<IXMLStream, IStream> {
 public:
  HRESULT LoadFromFile(BSTR path) override {
    // Fewer than two bytes is less than one UTF-16 character, which covers null and empty paths.
    if (SysStringByteLen(path) < 2) return E_INVALIDARG;
    std::string bytes;
    HRESULT hr = File::ReadWhole(path, &bytes, kMaxXmlBytes);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) return XML_E_TOOLARGE;
    if (FAILED(hr)) return hr;
    // The old content is replaced only after the whole file was read, so a failed load leaves data
    // and position as they were.
    data_.swap(bytes);
    pos_ = 0;
    return S_OK;
  }
  HRESULT SaveToFile(BSTR path) override {
    if (SysStringByteLen(path) < 2) return E_INVALIDARG;
    return File::WriteWhole(path, data_.data(), data_.size());
  }
  HRESULT LoadFromString(BSTR xml) override {
    data_ = Utf16ToUtf8(std::u16string_view(xml, SysStringLen(xml)));
    pos_ = 0;
    return S_OK;
  }
  HRESULT SaveToString(BSTR* xml) override { return OutText(Utf8ToUtf16(data_), xml); }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    // Seek and SetSize can leave the position beyond the end. Nothing is left to read then, and
    // the subtraction must not wrap around.
    size_t left = pos_ < data_.size() ? data_.size() - pos_ : 0;
    size_t n = cb < left ? cb : left;
    if (n) std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    if (pos_ + cb > kMaxXmlBytes) return STG_E_WRITEFAULT;
    // Writing past the end fills the gap with zeros: 3 bytes of data, position 5 and 2 bytes
    // written give a size of 7 with zeros at 3 and 4.
    if (data_.size() < pos_ + cb) data_.resize(pos_ + cb, '\0');
    if (cb) std::memcpy(data_.data() + pos_, pv, cb);
    pos_ += cb;
    if (written) *written = cb;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    long long base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? static_cast<long long>(pos_)
                   : origin == STREAM_SEEK_END ? static_cast<long long>(data_.size()) : -1;
    // An unknown origin gives -1 and is refused together with it.
    if (base < 0) return STG_E_INVALIDFUNCTION;
    long long at = base + move.QuadPart;
    if (at < 0 || static_cast<unsigned long long>(at) > kMaxXmlBytes) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<size_t>(at);
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(at);
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxXmlBytes) return STG_E_INVALIDFUNCTION;
    // The position is not moved, even when the data shrinks below it.
    data_.resize(static_cast<size_t>(size.QuadPart), '\0');
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDFUNCTION;
    // The size is the one field filled in.
    stat->cbSize.QuadPart = data_.size();
    return S_OK;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace

QZ_REGISTER_CLASS(XMLStream, CLSID_XMLStream, u"kovoSystem.XMLStream");
