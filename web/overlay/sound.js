// The capture sound: a short shutter made of two band-passed noise bursts
// and a falling sine. Silent where no audio context can be made.
function noise_burst(audio, at, frequency, peak) {
  const length = Math.ceil(audio.sampleRate * 0.03);
  const buffer = audio.createBuffer(1, length, audio.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < length; i++) data[i] = Math.random() * 2 - 1;
  const source = audio.createBufferSource();
  source.buffer = buffer;
  const filter = audio.createBiquadFilter();
  filter.type = 'bandpass';
  filter.frequency.value = frequency;
  filter.Q.value = 1.4;
  const gain = audio.createGain();
  gain.gain.setValueAtTime(0, at);
  gain.gain.linearRampToValueAtTime(peak, at + 0.002);
  gain.gain.linearRampToValueAtTime(0, at + 0.028);
  source.connect(filter).connect(gain).connect(audio.destination);
  source.start(at);
  source.stop(at + 0.03);
}

function sweep(audio, at) {
  const tone = audio.createOscillator();
  tone.type = 'sine';
  tone.frequency.setValueAtTime(420, at);
  tone.frequency.exponentialRampToValueAtTime(160, at + 0.06);
  const gain = audio.createGain();
  gain.gain.setValueAtTime(0, at);
  gain.gain.linearRampToValueAtTime(0.132, at + 0.004);
  gain.gain.linearRampToValueAtTime(0, at + 0.07);
  tone.connect(gain).connect(audio.destination);
  tone.start(at);
  tone.stop(at + 0.07);
}

// Never throws: the sound plays after a copy or save and before the overlay
// closes, so an audio system that fails half-way must not keep it open.
export function play_capture_sound() {
  let audio;
  try {
    audio = new AudioContext();
  } catch {
    return;
  }
  try {
    const now = audio.currentTime;
    noise_burst(audio, now, 3200, 0.22);
    sweep(audio, now);
    noise_burst(audio, now + 0.055, 2400, 0.154);
  } catch {
    // What was scheduled plays; the rest stays silent.
  }
  setTimeout(() => {
    try {
      Promise.resolve(audio.close()).catch(() => {});
    } catch {
      // Already closed.
    }
  }, 300);
}
