// ICC profiles made by LittleCMS for tests of the colour-profile choice: sRGB with a given
// description, or the same marked as CMYK (which the choice must refuse). The header's creation
// date is fixed, so two profiles made alike are the same bytes in any second. Targets that
// include this link LittleCMS.
#pragma once

#include <lcms2.h>

#include <string>

namespace korvel::test {

inline std::string icc_profile(const char* name, bool cmyk = false) {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", name);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  if (cmyk) cmsSetColorSpace(p, cmsSigCmykData);
  cmsUInt32Number len = 0;
  cmsSaveProfileToMem(p, nullptr, &len);
  std::string out(len, '\0');
  cmsSaveProfileToMem(p, out.data(), &len);
  cmsCloseProfile(p);
  // Bytes 24 to 35: year, month, day, hour, minute, second, big-endian; 2026-01-01 00:00:00.
  const unsigned char date[12] = {0x07, 0xEA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  if (out.size() >= 36) out.replace(24, 12, reinterpret_cast<const char*>(date), 12);
  return out;
}

}  // namespace korvel::test
