// The geometry JSON converter object over StoreKit's serializer bases; its interface is the
// object model's (platform/model/json/JSONConverterGeometry.h), the class lives here above both.
#include "platform/model/json/JSONConverterGeometry.h"

#include "platform/storekit/JSONSerializerGdb.h"

namespace {

// Holds no state: each method forwards to a static function of the serializer or deserializer
// base, so null handling and error codes are decided there and no writer has to be bound first.
class JSONConverterGeometry final : public ComObject<IJSONConverterGeometry> {
 public:
  HRESULT QueryJSONGeometry(IGeometry* geometry, VARIANT_BOOL includeSpatialReference, IJSONObject* json) override {
    // VARIANT_TRUE is -1, so comparing with VARIANT_FALSE lets any nonzero value count as true.
    return JSONSerializerGdbImpl::QueryJSONGeometry(geometry, includeSpatialReference != VARIANT_FALSE, json);
  }
  HRESULT QueryJSONSpatialReference(ISpatialReference* sr, IJSONObject* json) override {
    return JSONSerializerGdbImpl::QueryJSONSpatialReference(sr, json);
  }
  HRESULT ToGeometry(IJSONObject* json, IGeometry** geometry) override {
    // Polygon JSON from QueryJSONGeometry does not read back here: it has neither "xmin" nor "x",
    // so the result is E_INVALIDARG.
    return JSONDeserializerGdbImpl::ReadGeometry(json, geometry);
  }
  HRESULT ToEnvelope(IJSONObject* json, IEnvelope** envelope) override {
    return JSONDeserializerGdbImpl::ReadEnvelope(json, envelope);
  }
  HRESULT ToSpatialReference(IJSONObject* json, ISpatialReference** sr) override {
    return JSONDeserializerGdbImpl::ReadSpatialReference(json, sr);
  }
};

}  // namespace

QZ_REGISTER_CLASS(JSONConverterGeometry, CLSID_JSONConverterGeometry, u"kovoGeometry.JSONConverterGeometry");
