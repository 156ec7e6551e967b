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

  Outcome start;
  start.procedure = Procedure::Startup;
  start.version = 255;
  Add(texts, StatusText(start));
  for (const Step step : {Step::OpenLink, Step::Version}) {
    Outcome failed = start;
    failed.kind = OutcomeKind::DeviceFailed;
    failed.step = step;
    Add(texts, StatusText(failed));
  }

  for (const Procedure procedure : {Procedure::Upload, Procedure::ReadBack, Procedure::Verify}) {
    for (int s = static_cast<int>(Step::None); s <= static_cast<int>(Step::Save); ++s) {
      const Step step = static_cast<Step>(s);
      Add(texts, StepText(step));
      Outcome failed;
      failed.kind = OutcomeKind::DeviceFailed;
      failed.procedure = procedure;
      failed.step = step;
      failed.code = ResultCode{128};  // reads -128
      failed.address = 65535;
      failed.received = FrameBufferSize;
      failed.frameSum = 255;
      Add(texts, StatusText(failed));
    }
    Outcome done;
    done.procedure = procedure;
    Add(texts, StatusText(done));
  }

  for (const UploadRefusal refusal :
       {UploadRefusal::ShorterThanHeader, UploadRefusal::NoProgram, UploadRefusal::NoSettings,
        UploadRefusal::ShorterThanDeclared, UploadRefusal::SettingsTooShort, UploadRefusal::SectionTooLong}) {
    Add(texts, RefusalText(refusal));
  }
  return texts;
}

}  // namespace vestrel
