#pragma once
// What a new object of the colour, font, symbol and colour ramp families holds before anything is
// set: the one list of these values (docs/ARCHITECTURE.md repeats it). The JSON readers leave some
// properties as a new object has them, so these values show in what they build.
#include "platform/win/WinTypes.h"

namespace NewObject {
// RGB colour: opaque black, not the null colour.
inline constexpr LONG kColorRGB = 0x000000;
inline constexpr BYTE kColorTransparency = 255;
inline constexpr bool kColorNull = false;

// Font made by class id (OleCreateFontIndirect takes the description it is given instead).
inline constexpr const OLECHAR* kFontName = u"Sans";
inline constexpr LONGLONG kFontSize = 100000;  // currency units: 10 points
inline constexpr SHORT kFontWeight = 400;
inline constexpr SHORT kFontCharset = 0;

// Every colour a new symbol holds is a new RGB colour as above.
// Simple marker: circle, no outline; character and multi-layer markers take the same size.
inline constexpr double kMarkerSize = 8.0;
inline constexpr double kMarkerOutlineSize = 1.0;
// Lines (simple and cartographic) and a new fill's outline: a solid simple line of this width.
inline constexpr double kLineWidth = 1.0;
// Line template: no pattern elements.
inline constexpr double kTemplateInterval = 1.0;
// Line fill: hatch lines at angle 0, this far apart, drawn with a new solid simple line.
inline constexpr double kLineFillSeparation = 5.0;
// Text symbol: a new font (above) and this size; left and baseline aligned; no background,
// halo, offsets, angle, kerning or right-to-left reading.
inline constexpr double kTextSize = 10.0;
// Mask (halo of a multi-layer marker or a text symbol): style none, size 0, no fill symbol.
inline constexpr double kMaskSize = 0.0;
// Picture marker and fill: no picture (size 0 x 0, type 0); the marker takes the marker size,
// the fill angle and offsets 0, both scales 1 and the usual new fill's outline.
inline constexpr double kPictureFillScale = 1.0;

// Colour ramps: size 0 (a ramp must be given a size before it can be created); the algorithmic
// ramp interpolates in HSV and has no end colours; multi-part and discrete ramps hold no part.
inline constexpr LONG kRampSize = 0;
}  // namespace NewObject
