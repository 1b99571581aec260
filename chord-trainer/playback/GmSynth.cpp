// SPDX-License-Identifier: GPL-3.0-or-later
#include "GmSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <mutex>
#include <utility>

#include <fluidsynth.h>

namespace triadora {

namespace fs = std::filesystem;

namespace {

// The GM piano at velocity 64 is soft: with FluidSynth's default gain of 0.2 a
// middle C-E-G chord peaks near -34 dBFS. With this gain it peaks near -10 dBFS,
// leaving room for the larger chords a student may place; what a keyboard played
// forte adds beyond full scale, the limiter takes off.
constexpr double SynthGain = 3.0;
constexpr int SustainController = 64;
constexpr int VolumeController = 7;
// A keyboard is played harder and with more keys than a chord of "Послушать": its channel is set
// so that a middle C-E-G at velocity 64 peaks here, whatever the soundfont (FluidR3's piano is
// 5 dB louder than TimGM6mb's), which leaves ordinary playing below the limiter's ceiling.
constexpr float KeysReferencePeak = 0.22F;  // -13 dBFS

// The loudest sample of a C-E-G at velocity 64 on `channel`, rendered ahead; the synth is left
// silent again.
float ReferencePeak(fluid_synth_t* synth, int channel) {
    for (int key : {60, 64, 67}) fluid_synth_noteon(synth, channel, key, 64);
    std::vector<float> block(2 * 4800);
    float peak = 0.0F;
    for (int i = 0; i < 4; ++i) {  // 0.4 s at 48 kHz: past the attack
        fluid_synth_write_float(synth, 4800, block.data(), 0, 2, block.data(), 1, 2);
        for (float s : block) peak = std::max(peak, std::fabs(s));
    }
    fluid_synth_all_sounds_off(synth, channel);
    return peak;
}

// The channel volume (controller 7) that brings the keyboard's reference chord nearest
// KeysReferencePeak, found by halving: the soundfont's own curve decides what a value does.
void LevelKeysChannel(fluid_synth_t* synth, int channel) {
    int low = 1;
    int high = 127;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        fluid_synth_cc(synth, channel, VolumeController, mid);
        if (ReferencePeak(synth, channel) <= KeysReferencePeak) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    fluid_synth_cc(synth, channel, VolumeController, low);
}

std::string Quoted(const fs::path& p) { return "«" + p.string() + "»"; }

std::string NotFoundText(const std::vector<fs::path>& searched) {
    std::string list;
    for (const fs::path& p : searched) {
        list += (list.empty() ? "" : ", ") + p.string();
    }
    return "Не найден файл SoundFont с инструментами General MIDI (искали: " + list +
           "). Установите пакет timgm6mb-soundfont.";
}

// Failing a usable file, the error names the first one that was there but unusable.
fs::path FindSoundfont(const std::vector<fs::path>& candidates, std::string& error) {
    std::string firstRejection;
    for (const fs::path& p : candidates) {
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            continue;
        }
        std::string rejection;
        if (!fs::is_regular_file(p, ec) || !std::ifstream(p, std::ios::binary)) {
            rejection = "Файл SoundFont " + Quoted(p) + " не удаётся прочитать.";
        } else if (fluid_is_soundfont(p.c_str()) == 0) {
            rejection = "Файл " + Quoted(p) + " не является файлом SoundFont.";
        } else {
            return p;
        }
        if (firstRejection.empty()) {
            firstRejection = rejection;
        }
    }
    error = firstRejection.empty() ? NotFoundText(candidates) : firstRejection;
    return {};
}

// Failures reach the student as MidiError; FluidSynth's own log would only
// print them again on stderr.
void SilenceLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) {
            fluid_set_log_function(level, nullptr, nullptr);
        }
    });
}

}  // namespace

struct GmSynth::Handles {
    fluid_settings_t* Settings = nullptr;
    fluid_synth_t* Synth = nullptr;

    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
        // The synth uses its settings to the end.
        delete_fluid_synth(Synth);
        delete_fluid_settings(Settings);
    }
};

std::unique_ptr<GmSynth> GmSynth::Load(const std::vector<fs::path>& soundfonts, int sampleRate,
                                       std::string& error) {
    SilenceLog();
    fs::path soundfont = FindSoundfont(soundfonts, error);
    if (soundfont.empty()) {
        return nullptr;
    }
    auto h = std::make_unique<Handles>();
    h->Settings = new_fluid_settings();
    if (h->Settings == nullptr) {
        error = "Не удалось запустить синтезатор FluidSynth.";
        return nullptr;
    }
    fluid_settings_setnum(h->Settings, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(h->Settings, "synth.gain", SynthGain);
    // A dry piano: no reverb or chorus tail to blur the chord or the silence after it.
    fluid_settings_setint(h->Settings, "synth.reverb.active", 0);
    fluid_settings_setint(h->Settings, "synth.chorus.active", 0);
    fluid_settings_setint(h->Settings, "synth.polyphony", Polyphony);
    // Channel 1 (numbered from 1 here) is "Послушать": a keyboard's voices go first.
    fluid_settings_setstr(h->Settings, "synth.overflow.important-channels", "1");
    // Enough to outweigh how long and how loud a voice has sounded, which FluidSynth also weighs.
    fluid_settings_setnum(h->Settings, "synth.overflow.important", 50000.0);
    // Only the samples of the selected piano are read, not the whole bank: this
    // halves the load and keeps a large default soundfont out of memory.
    fluid_settings_setint(h->Settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(h->Settings, "synth.lock-memory", 0);
    // Only the audio thread plays it once loaded: no lock of FluidSynth's in its way.
    fluid_settings_setint(h->Settings, "synth.threadsafe-api", 0);

    h->Synth = new_fluid_synth(h->Settings);
    if (h->Synth == nullptr) {
        error = "Не удалось запустить синтезатор FluidSynth.";
        return nullptr;
    }
    const int id = fluid_synth_sfload(h->Synth, soundfont.c_str(), 0);
    if (id == FLUID_FAILED) {
        error = "Не удалось загрузить файл SoundFont " + Quoted(soundfont) + ".";
        return nullptr;
    }
    for (int channel : {0, 1}) {
        if (fluid_synth_program_select(h->Synth, channel, id, 0, 0) != FLUID_OK) {
            error = "В файле SoundFont " + Quoted(soundfont) + " нет фортепиано.";
            return nullptr;
        }
    }
    LevelKeysChannel(h->Synth, 1);
    return std::unique_ptr<GmSynth>(new GmSynth(std::move(h), std::move(soundfont), sampleRate));
}

GmSynth::GmSynth(std::unique_ptr<Handles> handles, fs::path soundfont, int sampleRate)
    : handles_(std::move(handles)), soundfont_(std::move(soundfont)), limiter_(sampleRate) {}

GmSynth::~GmSynth() = default;

bool GmSynth::NoteOn(int channel, int key, int velocity) {
    return fluid_synth_noteon(handles_->Synth, channel, key, velocity) == FLUID_OK;
}

void GmSynth::NoteOff(int channel, int key) {
    // Fails only when the key is not sounding any more, which is no error.
    fluid_synth_noteoff(handles_->Synth, channel, key);
}

void GmSynth::Sustain(int channel, bool down) {
    fluid_synth_cc(handles_->Synth, channel, SustainController, down ? 127 : 0);
}

void GmSynth::ReleaseAll(int channel) {
    Sustain(channel, false);
    fluid_synth_all_notes_off(handles_->Synth, channel);
}

int GmSynth::VoicesOn(int channel) {
    std::array<fluid_voice_t*, Polyphony> voices{};
    fluid_synth_get_voicelist(handles_->Synth, voices.data(), Polyphony, -1);
    return static_cast<int>(std::count_if(voices.begin(), voices.end(), [channel](fluid_voice_t* v) {
        return v != nullptr && fluid_voice_is_playing(v) && fluid_voice_get_channel(v) == channel;
    }));
}

void GmSynth::AllSoundsOff(int channel) { fluid_synth_all_sounds_off(handles_->Synth, channel); }

void GmSynth::Render(float* stereo, int frames) {
    // No voice sounds and there is no reverb or chorus: silence, without the synth's work on
    // every block. A stream kept open between a keyboard's keys renders this most of the time.
    if (fluid_synth_get_active_voice_count(handles_->Synth) == 0) {
        std::fill(stereo, stereo + frames * 2, 0.0F);
        limiter_.Rest();
        return;
    }
    for (int done = 0; done < frames; done += RenderBlockFrames) {
        const int n = std::min(RenderBlockFrames, frames - done);
        float* block = stereo + done * 2;
        fluid_synth_write_float(handles_->Synth, n, block, 0, 2, block, 1, 2);
    }
    limiter_.Process(stereo, frames);
}

}  // namespace triadora
