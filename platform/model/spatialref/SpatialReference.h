#pragma once
// Spatial references of the object model, backed by PROJ. They are made by the factory of the
// spatial reference environment (a process-wide singleton):
//
//   ComPtr<ISpatialReferenceFactory> f;  CreateObject(kSpatialReferenceEnvironmentClass, &f);
//   ComPtr<ISpatialReference> sr;        f->CreateSpatialReference(3857, &sr);
//
// A WKID is looked up in PROJ's database under the authorities PROJ lists, EPSG first.
// Every reference answers ISpatialReference, ISpatialReferenceXYDomain and IClone, and exactly one of
// IProjectedCoordinateSystem(2), IGeographicCoordinateSystem(2) or IUnknownCoordinateSystem.
// Projected systems with an area of use answer ICoordinateSystemValidArea.
//
// XY domain: PROJ has none, so a new reference gets the default domain of its kind
//   geographic: longitude -180..180, latitude -90..90, in the reference's angular unit;
//   projected:  a square centred on the projected area of use (on 0, 0 without one), reaching
//               one equator length (2 pi a, a the semi-major axis) from the centre on each side,
//               in the reference's linear unit;
//   unknown:    -1e9..1e9 on both axes.
// SetDomain overrides it; ConstructFromHorizon restores the default (a geographic reference's from
// its left longitude on).
#include "platform/Export.h"
#include "platform/com/Unknown.h"

struct IEnvelope;
struct IGeographicCoordinateSystem;
struct IPolygon;
struct WKSEnvelope;

QZ_INTERFACE(IUnit, IUnknown, "{2ED81F86-E1E8-498E-9F9B-752C0B4D6355}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_FactoryCode(LONG* code) = 0;
  // Meters per unit for a linear unit, radians per unit for an angular unit.
  virtual HRESULT get_ConversionFactor(double* factor) = 0;
};

QZ_INTERFACE(ILinearUnit, IUnit, "{4B928971-2D7D-4626-B92D-E74F3AB1A08C}")
  virtual HRESULT get_MetersPerUnit(double* meters) = 0;
};

QZ_INTERFACE(IAngularUnit, IUnit, "{916E4494-E0E7-4EB3-BEF7-13A02D349425}")
  virtual HRESULT get_RadiansPerUnit(double* radians) = 0;
};

QZ_INTERFACE(ISpheroid, IUnknown, "{6C902555-6CAD-4DD3-8258-4C3A2CB6551D}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  // Meters.
  virtual HRESULT get_SemiMajorAxis(double* a) = 0;
  virtual HRESULT get_SemiMinorAxis(double* b) = 0;
  virtual HRESULT get_Flattening(double* f) = 0;
};

QZ_INTERFACE(IDatum, IUnknown, "{D546BF92-A0BB-47BB-A347-695AD37B4109}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Spheroid(ISpheroid** spheroid) = 0;
};

QZ_INTERFACE(ISpatialReference, IUnknown, "{4434D680-F4DA-11D1-BCA6-0000F875BCCE}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  // The WKID; 0 (still S_OK) when the reference has none.
  virtual HRESULT get_FactoryCode(LONG* code) = 0;
  // The authority the code was found under ("EPSG", or another PROJ lists); empty without a code.
  virtual HRESULT get_Authority(BSTR* authority) = 0;
  // Same coordinate system (by PROJ's equivalence test) and the same XY domain (left out when
  // either domain is cleared, ISpatialReferenceXYDomain).
  virtual HRESULT IsSame(ISpatialReference* other, VARIANT_BOOL* same) = 0;
  virtual HRESULT GetDomain(double* xmin, double* xmax, double* ymin, double* ymax) = 0;
  // E_INVALIDARG unless xmin < xmax and ymin < ymax (all finite).
  virtual HRESULT SetDomain(double xmin, double xmax, double ymin, double ymax) = 0;
};

// WKT export.
QZ_INTERFACE(ISpatialReferenceText, IUnknown, "{3F9863B9-5477-4757-AC6F-63204DE301EE}")
  // WKT 1 as PROJ writes it (GDAL flavour; WKT 2 where WKT 1 cannot say it); the factory reads it
  // back.
  virtual HRESULT ExportToWkt(BSTR* wkt) = 0;
  // WKT 2 (2019).
  virtual HRESULT ExportToWkt2(BSTR* wkt) = 0;
};

// Whether a reference can be described by text rather than by its code.
QZ_INTERFACE(ISpatialReferenceDescription, IUnknown, "{BF8786D0-4FC5-487B-9E6A-53E5CB5619C1}")
  // S_OK with 1 when it has a WKT; S_FALSE with 0 when it has none (no coordinate system).
  virtual HRESULT get_DescriptionForm(LONG* form) = 0;
};

QZ_INTERFACE(ISpatialReferencePrecision, IUnknown, "{A1B0D8B3-474C-4FAB-808E-0A3C5C498B1B}")
  virtual HRESULT get_IsHighPrecision(VARIANT_BOOL* high) = 0;
  virtual HRESULT put_IsHighPrecision(VARIANT_BOOL high) = 0;
};

// The XY domain as one property that a comparison can set aside. A cache's stored reference and a
// map's usually name the same system with other domains (and other resolutions, tolerances and
// precisions, which IsSame never compares), so the cooker clears the domain of both, compares
// them by IClone::IsEqual and puts the domains back. Every reference answers it.
QZ_INTERFACE(ISpatialReferenceXYDomain, IUnknown, "{170572BF-545C-45A8-A45D-0D33C79441C7}")
  // The domain as xmin, ymin, xmax, ymax; S_FALSE (all 0) while it is cleared.
  virtual HRESULT get_XYDomain(WKSEnvelope* domain) = 0;
  // A domain as SetDomain takes it (E_INVALIDARG otherwise); null clears it: IsSame and IsEqual
  // then compare the system alone, and GetDomain gives the default domain of the kind.
  virtual HRESULT put_XYDomain(const WKSEnvelope* domain) = 0;
};

// Default resolution: 1e-9 degrees (geographic, in its unit), 0.0001 m in the linear unit
// (projected), 0.0001 (unknown).
QZ_INTERFACE(ISpatialReferenceResolution, IUnknown, "{833AC5B9-20E3-4896-8D55-770F4E90A2E4}")
  // Builds the XY domain from the valid area: the default rule of the reference's kind, a
  // geographic one's longitudes starting at its left longitude.
  virtual HRESULT ConstructFromHorizon() = 0;
  virtual HRESULT SetDefaultXYResolution() = 0;
  virtual HRESULT get_XYResolution(double* resolution) = 0;
  virtual HRESULT put_XYResolution(double resolution) = 0;
};

// Default tolerance: ten times the default resolution.
QZ_INTERFACE(ISpatialReferenceTolerance, IUnknown, "{587DC301-2766-4597-A3E5-9FA152329EB8}")
  virtual HRESULT SetDefaultXYTolerance() = 0;
  virtual HRESULT get_XYTolerance(double* tolerance) = 0;
  virtual HRESULT put_XYTolerance(double tolerance) = 0;
};

// Marks a reference without a coordinate system.
QZ_INTERFACE(IUnknownCoordinateSystem, ISpatialReference, "{B6EA1E3B-15E5-11D2-AACD-00C04FA33C20}")
};

QZ_INTERFACE(IGeographicCoordinateSystem, ISpatialReference, "{40870D80-1DD2-11B2-BF4C-08002022F573}")
  virtual HRESULT get_CoordinateUnit(IAngularUnit** unit) = 0;
  virtual HRESULT get_Datum(IDatum** datum) = 0;
};

QZ_INTERFACE(IGeographicCoordinateSystem2, IGeographicCoordinateSystem, "{F78B2A38-89C4-11D4-9F9F-00C04F6BC8E8}")
  // The left edge of the longitude range; inDegrees true reads and writes degrees, false the
  // reference's angular unit. Default -180 degrees.
  virtual HRESULT GetLeftLongitude(VARIANT_BOOL inDegrees, double* left) = 0;
  virtual HRESULT PutLeftLongitude(VARIANT_BOOL inDegrees, double left) = 0;
  // Where coordinates are valid, in the angular unit: 360 degrees of longitude from the left
  // longitude, -90 to 90 degrees of latitude.
  virtual HRESULT QueryValidArea(WKSEnvelope* area) = 0;
};

QZ_INTERFACE(IProjectedCoordinateSystem, ISpatialReference, "{F94E4C00-1DD1-11B2-BF4E-08002022F573}")
  virtual HRESULT get_GeographicCoordinateSystem(IGeographicCoordinateSystem** gcs) = 0;
  // Null (S_FALSE) when PROJ names no linear unit.
  virtual HRESULT get_CoordinateUnit(ILinearUnit** unit) = 0;
};

QZ_INTERFACE(IProjectedCoordinateSystem2, IProjectedCoordinateSystem, "{D9B13C10-5C5E-11D5-9FEE-00C04F6BDD7F}")
  // PROJ's name of the conversion ("Popular Visualisation Pseudo Mercator", ...).
  virtual HRESULT get_ProjectionName(BSTR* name) = 0;
};

// Where a projected system's coordinates are valid: PROJ's area of use in map units. Answered only
// by projected systems that have one.
QZ_INTERFACE(ICoordinateSystemValidArea, IUnknown, "{734E8D44-09B8-4796-8FB7-1985A32BE7BE}")
  // kind: 1 (a rectangle, the only kind here); shape: a new polygon of the area (may be null when
  // not wanted); area: its bounds. Every output may be null.
  virtual HRESULT QueryValidArea(LONG* kind, IPolygon** shape, WKSEnvelope* area) = 0;
};

QZ_INTERFACE(ISpatialReferenceFactory, IUnknown, "{59025A77-2CF9-4EF6-992A-1EA18F0012F0}")
  // E_INVALIDARG for a code PROJ does not know under any authority it lists.
  virtual HRESULT CreateSpatialReference(LONG wkid, ISpatialReference** out) = 0;
  // WKT 1 or 2 (or any text PROJ takes as a CRS); E_INVALIDARG when PROJ rejects it.
  virtual HRESULT CreateSpatialReferenceFromWkt(const OLECHAR* wkt, ISpatialReference** out) = 0;
  // E_INVALIDARG when the code names another kind of reference.
  virtual HRESULT CreateGeographicCoordinateSystem(LONG wkid, IGeographicCoordinateSystem** out) = 0;
  virtual HRESULT CreateProjectedCoordinateSystem(LONG wkid, IProjectedCoordinateSystem** out) = 0;
  virtual HRESULT CreateUnknownCoordinateSystem(ISpatialReference** out) = 0;
};

// Area of use of a reference, answered by the environment.
QZ_INTERFACE(ISpatialReferenceAreaOfUse, IUnknown, "{D2515B2F-5946-4697-BEFF-F3271B0403C8}")
  // has = VARIANT_TRUE with a new envelope in the reference's own units: for a geographic system
  // the whole globe (-180..180 by -90..90 in its angular unit); for a projected one the bounds of
  // PROJ's area of use projected into it, when PROJ gives one. Else VARIANT_FALSE, null envelope.
  virtual HRESULT GetAreaOfUse(ISpatialReference* sr, VARIANT_BOOL* has, IEnvelope** area) = 0;
};

// The environment's switch for horizontal-with-vertical (HV) transformations, one for the process:
// raster code turns it on or off for a scope. Off at start; nothing in the platform reads it.
QZ_INTERFACE(ISpatialReferenceHVSwitch, IUnknown, "{2BB56C46-E462-4B0E-9E78-6B9348E12E21}")
  virtual HRESULT get_UseHVTransformation(VARIANT_BOOL* use) = 0;
  // Any value but VARIANT_FALSE turns it on.
  virtual HRESULT put_UseHVTransformation(VARIANT_BOOL use) = 0;
};

// The environment answers ISpatialReferenceFactory, ISpatialReferenceAreaOfUse and
// ISpatialReferenceHVSwitch.
constexpr CLSID kSpatialReferenceEnvironmentClass = MakeGuid("{7B5B7020-C4F6-11D1-BC92-0000F875BCCE}");
// ProgID "kovoGeometry.SpatialReferenceEnvironment" (singleton). A new unknown coordinate system:
constexpr CLSID kUnknownCoordinateSystemClass = MakeGuid("{043283CC-1B60-435F-9E1C-7E02E6A51DF7}");
// ProgID "kovoGeometry.UnknownCoordinateSystem".
