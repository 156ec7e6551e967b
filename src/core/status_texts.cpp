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
    Outcome failed = Outcome::DeviceFailure(Procedure::Startup, step);
    failed.Version = 255;
    Add(texts, StatusText(failed));
  }

  for (const Procedure procedure : {Procedure::Upload, Procedure::ReadBack, Procedure::Verify}) {
    for (int s = static_cast<int>(Step::None); s <= static_cast<int>(Step::Save); ++s) {
      const Step step = static_cast<Step>(s);
      Add(texts, StepText(step));
      Outcome failed = Outcome::DeviceFailure(procedure, step, ResultCode{128});  // reads -128
      failed.Address = 65535;
      failed.Received = FrameBufferSize;
      failed.FrameSum = 255;
      Add(texts, StatusText(failed));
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
