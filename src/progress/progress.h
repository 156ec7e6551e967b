#pragma once
// The progress bar as the block transfers see it: they advance the position
// by the bytes each block moves. The window operations extend it; this
// header stands alone so that the transfers need nothing else of the core.

namespace vestrel {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual int ProgressPosition() = 0;
  // Sets the position and shows it at once.
  virtual void SetProgressPosition(int value) = 0;
};

inline void AdvanceProgress(Progress& progress, int bytes) {
  progress.SetProgressPosition(progress.ProgressPosition() + bytes);
}

}  // namespace vestrel
