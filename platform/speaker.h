// The speaker.
#pragma once

namespace platform {

// Sounds a tone of the frequency (Hz) for the duration (ms) and waits for it to
// end (headless runs log it and do not wait). REQUIRES: frequency > 18.
void tone(int frequency, int duration_ms);
// The bell character's sound.
void bell();

}  // namespace platform
