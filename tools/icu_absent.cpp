// Linked into weldzip and weldunzip in place of ICU's converters when they
// carry libxml2 themselves (tools/CMakeLists.txt). libarchive parses XML
// only for the table of contents of xar archives. libxml2 reads UTF-8,
// UTF-16 and Latin-1 itself, converts other character sets through iconv,
// and asks ICU only about one iconv does not know: here ICU knows none
// either, so such a table of contents is refused as in a character set
// nobody knows. What it spares: loading ICU, and the C++ library under it,
// at every start of the commands, or carrying ICU's 30 MB of data.
#include <unicode/ucnv.h>

namespace {

void refuse(UErrorCode* err) {
    if (err && U_SUCCESS(*err))
        *err = U_UNSUPPORTED_ERROR;
}

}  // namespace

U_CAPI UConverter* U_EXPORT2 ucnv_open(const char*, UErrorCode* err) {
    refuse(err);
    return nullptr;
}

U_CAPI void U_EXPORT2 ucnv_close(UConverter*) {}

U_CAPI void U_EXPORT2 ucnv_convertEx(UConverter*, UConverter*, char**, const char*, const char**,
                                     const char*, UChar*, UChar**, UChar**, const UChar*, UBool,
                                     UBool, UErrorCode* err) {
    refuse(err);
}

U_CAPI void U_EXPORT2 ucnv_setFromUCallBack(UConverter*, UConverterFromUCallback, const void*,
                                            UConverterFromUCallback*, const void**,
                                            UErrorCode* err) {
    refuse(err);
}

U_CAPI void U_EXPORT2 ucnv_setToUCallBack(UConverter*, UConverterToUCallback, const void*,
                                          UConverterToUCallback*, const void**, UErrorCode* err) {
    refuse(err);
}

U_CAPI void U_EXPORT2 UCNV_FROM_U_CALLBACK_STOP(const void*, UConverterFromUnicodeArgs*,
                                                const UChar*, int32_t, UChar32,
                                                UConverterCallbackReason, UErrorCode*) {}

U_CAPI void U_EXPORT2 UCNV_TO_U_CALLBACK_STOP(const void*, UConverterToUnicodeArgs*, const char*,
                                              int32_t, UConverterCallbackReason, UErrorCode*) {}
