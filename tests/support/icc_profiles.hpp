// ICC profiles made by LittleCMS for tests of the colour-profile choice: sRGB with a given
// description, or the same marked as CMYK (which the choice must refuse). Targets that include
// this link LittleCMS.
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
  return out;
}

}  // namespace korvel::test
