#pragma once
// Exporters of the object model: a host sets the file name, the resolution and the pixel bounds,
// takes the device context that StartExporting hands out, draws into it (platform/win/Gdi.h) and
// calls FinishExporting, which writes the file whole (a reader sees the old file or the complete
// new one). The context draws into a 32-bit bitmap of the pixel bounds that starts opaque white.
//
// Raster exporters write that bitmap: BMP (24 bits, bottom-up, our writer), JPEG and PNG (the
// EncodeKit coders), TIFF (libtiff), GIF (giflib, EncodeKit's palette). Vector exporters write
// documents of their kind whose page is the pixel bounds at the resolution (width / dpi inches)
// and which hold the drawing as an image at the full resolution: PDF, EPS, SVG and SVGZ (cairo;
// SVGZ is the SVG gzip-compressed), AI (a PDF document, which is what current readers of ".ai"
// files open), EMF (libEMF; the picture as rows of filled rectangles, since EMF readers draw those
// everywhere). A library that fails to start or write gives a failed FinishExporting and the
// reason in get_ErrorMessage.
//
// Settings interfaces: the methods a caller configures stand first where a fixed position is
// known; each put is checked (E_INVALIDARG for a value the exporter cannot write).
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Gdi.h"

enum kovoImageFormat : int32_t {
  kovoImageFormatNone = -1,
  kovoImageFormatBMP = 0,
  kovoImageFormatJPEG = 1,
  kovoImageFormatDIB = 2,
  kovoImageFormatTIFF = 3,
  kovoImageFormatPNG = 4,
  kovoImageFormatPNG24 = 5,
  kovoImageFormatEMF = 6,
  kovoImageFormatEPS = 7,
  kovoImageFormatPDF = 8,
  kovoImageFormatAI = 9,
  kovoImageFormatGIF = 10,
  kovoImageFormatSVG = 11,
  kovoImageFormatSVGZ = 12,
  kovoImageFormatPNG32 = 13,
};

QZ_INTERFACE(IImageType, IUnknown, "{2C4A0C2F-6B33-4C9E-9E2B-4B2D3A7F5E11}")
  virtual HRESULT get_Format(kovoImageFormat* format) = 0;
  virtual HRESULT put_Format(kovoImageFormat format) = 0;
};

QZ_INTERFACE(IExport, IUnknown, "{55C11165-0C2D-4E2D-AFEA-10B4186C4364}")
  virtual HRESULT get_ExportFileName(BSTR* path) = 0;
  virtual HRESULT put_ExportFileName(const OLECHAR* path) = 0;
  // Dots per inch; not positive and finite is E_INVALIDARG (96 for a new exporter).
  virtual HRESULT get_Resolution(double* dpi) = 0;
  virtual HRESULT put_Resolution(double dpi) = 0;
  // The drawing's pixels: left, top, right, bottom (right and bottom excluded); an empty or
  // too large rectangle is E_INVALIDARG.
  virtual HRESULT get_PixelBounds(RECT* bounds) = 0;
  virtual HRESULT put_PixelBounds(const RECT* bounds) = 0;
  // The default extension without a dot ("png"), and whether the output is a vector document.
  virtual HRESULT get_Extension(BSTR* extension) = 0;
  virtual HRESULT get_IsVector(VARIANT_BOOL* vector) = 0;
  // A memory device context over the bitmap of the pixel bounds (white). E_UNEXPECTED while one
  // is started; E_INVALIDARG without a file name or bounds.
  virtual HRESULT StartExporting(HDC* dc) = 0;
  // Writes the file and releases the context. E_UNEXPECTED without StartExporting.
  virtual HRESULT FinishExporting() = 0;
  // Releases the context without writing.
  virtual HRESULT Cleanup() = 0;
  // Why the last FinishExporting failed ("" after a success).
  virtual HRESULT get_ErrorMessage(BSTR* message) = 0;
};

// JPEG.
QZ_INTERFACE(IExportJPEG, IUnknown, "{8746BB14-4C79-42F0-B0F1-3327651EB378}")
  virtual HRESULT put_Quality(SHORT quality) = 0;  // 1 .. 100
  virtual HRESULT get_Quality(SHORT* quality) = 0;
};

enum kovoTIFFCompression : int32_t {
  kovoTIFFCompressionNone = 0,
  kovoTIFFCompressionDeflate = 1,
  kovoTIFFCompressionLZW = 2,
  kovoTIFFCompressionJPEG = 3,
  kovoTIFFCompressionPackBits = 4,
};

// TIFF. The predictor (horizontal differencing) applies to Deflate and LZW; the JPEG quality to
// JPEG compression.
QZ_INTERFACE(IExportTIFF, IUnknown, "{B13D58C7-603F-4610-8538-5B501908EE26}")
  virtual HRESULT put_CompressionType(kovoTIFFCompression compression) = 0;
  virtual HRESULT get_CompressionType(kovoTIFFCompression* compression) = 0;
  virtual HRESULT put_Predictor(VARIANT_BOOL on) = 0;
  virtual HRESULT get_Predictor(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_JPEGQuality(LONG quality) = 0;  // 1 .. 100
  virtual HRESULT get_JPEGQuality(LONG* quality) = 0;
};

// Bits per pixel of PNG (8 palette, 24 keyed colour, 32 colour and alpha) and GIF (8).
QZ_INTERFACE(IExportColorDepth, IUnknown, "{4BF7D12A-5C15-4671-A9E2-11FCE89F0873}")
  virtual HRESULT put_BitsPerPixel(SHORT bits) = 0;
  virtual HRESULT get_BitsPerPixel(SHORT* bits) = 0;
};

// GIF: interlaced rows, and whether pixels of alpha 0 stay transparent (one palette entry).
QZ_INTERFACE(IExportGIF, IUnknown, "{6C43EC0F-352C-42EF-9BD6-83D37529E3E5}")
  virtual HRESULT put_Interlaced(VARIANT_BOOL on) = 0;
  virtual HRESULT get_Interlaced(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_TransparentPixels(VARIANT_BOOL on) = 0;
  virtual HRESULT get_TransparentPixels(VARIANT_BOOL* on) = 0;
};

// How a vector document stores the drawing's image: automatic (lossless, Deflate) or JPEG at the
// quality of the exporter's image quality interface.
enum kovoExportImageCompression : int32_t {
  kovoExportImageCompressionAutomatic = int32_t(0x80000000),
  kovoExportImageCompressionDeflate = 1,
  kovoExportImageCompressionJPEG = 2,
};

// PDF. Fonts are always embedded (as subsets); the thumbnail is a small picture of the page that
// readers show in their page lists.
QZ_INTERFACE(IExportPDF, IUnknown, "{6A2A0820-E1B6-4EB0-AF9B-6449DAE7A952}")
  virtual HRESULT get_EmbedFonts(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_EmbedFonts(VARIANT_BOOL on) = 0;  // VARIANT_TRUE only
  virtual HRESULT put_ImageCompression(kovoExportImageCompression compression) = 0;
  virtual HRESULT get_ImageCompression(kovoExportImageCompression* compression) = 0;
  virtual HRESULT put_IncludeThumbnail(VARIANT_BOOL on) = 0;
  virtual HRESULT get_IncludeThumbnail(VARIANT_BOOL* on) = 0;
};

// EPS (PostScript). Level 2 or 3; a document that is not encapsulated is a one-page PostScript
// file. The title goes into the document's comments.
QZ_INTERFACE(IExportPS, IUnknown, "{EFCD8D47-8D2A-47A4-B35B-15CA74BCE73C}")
  virtual HRESULT get_LanguageLevel(LONG* level) = 0;
  virtual HRESULT put_LanguageLevel(LONG level) = 0;
  virtual HRESULT get_EmbedFonts(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_EmbedFonts(VARIANT_BOOL on) = 0;  // VARIANT_TRUE only
  virtual HRESULT get_ImageCompression(kovoExportImageCompression* compression) = 0;
  virtual HRESULT get_Encapsulated(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_ImageCompression(kovoExportImageCompression compression) = 0;
  virtual HRESULT put_Title(const OLECHAR* title) = 0;
  virtual HRESULT put_Encapsulated(VARIANT_BOOL on) = 0;
  virtual HRESULT get_Title(BSTR* title) = 0;
};

// JPEG quality of the images of a vector document, used with kovoExportImageCompressionJPEG.
QZ_INTERFACE(IExportPSImageQuality, IUnknown, "{36CE3F37-30C9-4544-AFA6-89A7315ABCE7}")
  virtual HRESULT put_ImageQuality(LONG quality) = 0;  // 1 .. 100
  virtual HRESULT get_ImageQuality(LONG* quality) = 0;
};
QZ_INTERFACE(IExportPDFImageQuality, IUnknown, "{083BC81C-E835-4103-AAD6-454AA037966B}")
  virtual HRESULT put_ImageQuality(LONG quality) = 0;  // 1 .. 100
  virtual HRESULT get_ImageQuality(LONG* quality) = 0;
};

// AI (a PDF document).
QZ_INTERFACE(IExportAI, IUnknown, "{69822E67-C74B-4138-AB20-AA4E00CB87DD}")
  virtual HRESULT put_EmbedFonts(VARIANT_BOOL on) = 0;  // VARIANT_TRUE only
  virtual HRESULT get_EmbedFonts(VARIANT_BOOL* on) = 0;
};

// SVG: compressed is the gzip form (SVGZ).
QZ_INTERFACE(IExportSVG, IUnknown, "{0A149C8E-5D95-4A5C-9F48-5D30B3F12FA2}")
  virtual HRESULT get_Compressed(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_Compressed(VARIANT_BOOL on) = 0;
  virtual HRESULT put_EmbedFonts(VARIANT_BOOL on) = 0;  // VARIANT_TRUE only
  virtual HRESULT get_EmbedFonts(VARIANT_BOOL* on) = 0;
};

// Every vector exporter: the drawing's image is stored at the export resolution divided by the
// ratio (0 and 1: the full resolution).
QZ_INTERFACE(IExportVectorOptions, IUnknown, "{1C16BCAC-81DD-4662-A6AB-810A205FC645}")
  virtual HRESULT put_ImageResampleRatio(LONG ratio) = 0;  // 0 .. 16
  virtual HRESULT get_ImageResampleRatio(LONG* ratio) = 0;
};

constexpr CLSID kImageTypeClass = MakeGuid("{9E0C2B57-3D7A-4B8E-A1C4-6F2E8D5B0A93}");  // "kovoOutput.ImageType"
constexpr CLSID kExportBMPClass = MakeGuid("{058D2242-918D-4941-A048-8B259AAA1AA7}");
constexpr CLSID kExportJPEGClass = MakeGuid("{8E29F55C-F8D2-48B3-8227-34B279DE8358}");
constexpr CLSID kExportTIFFClass = MakeGuid("{77C648D5-C2E1-4EC5-8764-9034181F9858}");
constexpr CLSID kExportPNGClass = MakeGuid("{69FA668C-58D9-4FD4-805C-964B5C383C8B}");
constexpr CLSID kExportEMFClass = MakeGuid("{B4D7AE22-1D09-4B5B-8D37-4FF7D5F9233A}");
constexpr CLSID kExportPSClass = MakeGuid("{1918F0E0-69FF-4D19-B06D-4C2F8C6067A3}");
constexpr CLSID kExportPDFClass = MakeGuid("{A0D673EF-BCB9-4C6D-9226-214E4142FBC7}");
constexpr CLSID kExportAIClass = MakeGuid("{C5F4E89D-20FC-4C43-922C-B165D09C12AA}");
constexpr CLSID kExportGIFClass = MakeGuid("{167D909E-2528-4E5D-B5EE-C2E4B553B224}");
constexpr CLSID kExportSVGClass = MakeGuid("{637180AF-72CF-4E99-AFCE-887B9A1091C3}");
