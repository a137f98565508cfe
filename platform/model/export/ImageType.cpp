/*
 * Holds a single image format value, PNG until a caller sets another, behind a get and put pair,
 * and registers the class under the ProgID kovoOutput.ImageType.
 */
#include "platform/com/ComObject.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/export/Export.h"

namespace exportmodel {
namespace {

class ImageType final : public ComObject<IImageType> {
 public:
  HRESULT get_Format(kovoImageFormat* format) override { return OutValue(format_, format); }
  HRESULT put_Format(kovoImageFormat format) override { return PutValue(format_, format); }

 private:
  kovoImageFormat format_ = kovoImageFormatPNG;
};

}  // namespace
}  // namespace exportmodel

QZ_REGISTER_CLASS(exportmodel::ImageType, kImageTypeClass, u"kovoOutput.ImageType");
