/*
 * Collects status texts by passing extreme values through the same functions that make the real
 * ones, so a change of wording there carries over to the list. Add drops empty and repeated texts,
 * which lets the loops pair procedures with steps freely.
 */
#include "core/status_texts.h"

#include <algorithm>

#include "core/texts.h"
#include "link/frame_buffers.h"

namespace vestrel {

namespace {

void Add(std::vector<std::string>& texts, const std::string& text) {
  if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
}

}  // namespace

std::vector<std::string> WorstCaseStatusTexts() {
  std::vector<std::string> texts;

  Add(texts, StatusText(Outcome::Started(255)));
  for (const Step step : {Step::OpenLink, Step::Version}) {
    Add(texts, StatusText(Outcome::DeviceFailure(Procedure::Startup, step)));
  }

  for (const Procedure procedure : {Procedure::Upload, Procedure::ReadBack, Procedure::Verify}) {
    // Walks the numeric values from None to Save, so a step placed after Save in the enumeration
    // would be left out.
    for (int s = static_cast<int>(Step::None); s <= static_cast<int>(Step::Save); ++s) {
      const Step step = static_cast<Step>(s);
      Add(texts, StepText(step));
      // -128 takes four characters, the longest a signed 8-bit number can be.
      const ResultCode widest{128};  // reads -128
      Add(texts,
          StatusText(step == Step::ReadSettings ? Outcome::SettingsReadFailure(procedure, widest, FrameBufferSize, 255)
                                                : Outcome::DeviceFailure(procedure, step, widest, 65535)));
    }
    Add(texts, StatusText(Outcome::Completed(procedure)));
  }

  for (const UploadRefusal refusal :
       {UploadRefusal::ShorterThanHeader, UploadRefusal::NoProgram, UploadRefusal::NoSettings,
        UploadRefusal::ShorterThanDeclared, UploadRefusal::SettingsTooShort, UploadRefusal::SectionTooLong}) {
    Add(texts, RefusalText(refusal));
  }
  return texts;
}

}  // namespace vestrel
