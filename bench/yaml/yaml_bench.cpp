// Reading and writing a large subscription, against bare libyaml doing the
// same work in the same run. The *Ratio benchmarks time both sides in every
// iteration and report ours / libyaml as the counter "ratio", for the 3,000
// and the 30,000 proxy subscription; BM_ParsePeakMemory the resident peak
// while each side reads it: the text held plus what reading it adds
// ("libyaml_peak_mib", "value_peak_mib", their "peak_ratio"), and the
// growth alone ("*_growth_mib"). It is registered first, so that it runs
// before the others have grown the heap and its threads' arenas, whatever
// the filter. Reads into the value model (BM_ParsePeakMemory, BM_ParseRatio)
// take the file reader's road: the text is a SourceText that the strings of
// the tree point into, made before the measure as libyaml's text is.

#include <benchmark/benchmark.h>
#include <yaml.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "yaml/merge.hpp"
#include "yaml/reader.hpp"
#include "yaml/source_text.hpp"
#include "yaml/testing/subscription_generator.hpp"
#include "yaml/writer.hpp"

namespace {

const std::string& subscription() {
  static const std::string text = yaml::testing::generate_subscription();
  return text;
}

const std::string& subscription_of(std::int64_t proxies) {
  return yaml::testing::scaled_subscription(static_cast<std::size_t>(proxies));
}

const yaml::YamlValue& subscription_value() {
  static const yaml::YamlValue value = [] {
    auto parsed = yaml::parse(subscription());
    if (!parsed.ok() || !yaml::apply_merge(*parsed).ok()) std::abort();
    return std::move(*parsed);
  }();
  return value;
}

std::size_t libyaml_scan(const std::string& text) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::size_t events = 0;
  for (;;) {
    yaml_event_t ev;
    if (yaml_parser_parse(&parser, &ev) == 0) std::abort();
    bool done = ev.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&ev);
    ++events;
    if (done) break;
  }
  yaml_parser_delete(&parser);
  return events;
}

// The events our writer produces, recorded from libyaml reading its output.
struct RecordedEvent {
  yaml_event_type_t type;
  std::string value;
  std::string tag;
  yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
  int plain_implicit = 1;
  int quoted_implicit = 1;
};

std::vector<RecordedEvent> record_events(const std::string& text) {
  std::vector<RecordedEvent> out;
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  for (;;) {
    yaml_event_t ev;
    if (yaml_parser_parse(&parser, &ev) == 0) std::abort();
    RecordedEvent r{ev.type, {}, {}};
    if (ev.type == YAML_SCALAR_EVENT) {
      r.value.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
      if (ev.data.scalar.tag != nullptr) r.tag = reinterpret_cast<const char*>(ev.data.scalar.tag);
      r.style = ev.data.scalar.style;
      r.plain_implicit = ev.data.scalar.plain_implicit;
      r.quoted_implicit = ev.data.scalar.quoted_implicit;
    }
    bool done = ev.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&ev);
    out.push_back(std::move(r));
    if (done) break;
  }
  yaml_parser_delete(&parser);
  return out;
}

const std::vector<RecordedEvent>& subscription_events() {
  static const std::vector<RecordedEvent> events = record_events(*yaml::emit(subscription_value()));
  return events;
}

int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

yaml_char_t* chars(const std::string& s) { return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data())); }

std::string libyaml_emit(const std::vector<RecordedEvent>& events) {
  std::string out;
  yaml_emitter_t emitter;
  yaml_emitter_initialize(&emitter);
  yaml_emitter_set_output(&emitter, append_output, &out);
  yaml_emitter_set_unicode(&emitter, 1);
  yaml_emitter_set_width(&emitter, -1);
  for (const auto& r : events) {
    yaml_event_t ev;
    switch (r.type) {
      case YAML_STREAM_START_EVENT:
        yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
        break;
      case YAML_STREAM_END_EVENT:
        yaml_stream_end_event_initialize(&ev);
        break;
      case YAML_DOCUMENT_START_EVENT:
        yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
        break;
      case YAML_DOCUMENT_END_EVENT:
        yaml_document_end_event_initialize(&ev, 1);
        break;
      case YAML_SEQUENCE_START_EVENT:
        yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        break;
      case YAML_SEQUENCE_END_EVENT:
        yaml_sequence_end_event_initialize(&ev);
        break;
      case YAML_MAPPING_START_EVENT:
        yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        break;
      case YAML_MAPPING_END_EVENT:
        yaml_mapping_end_event_initialize(&ev);
        break;
      case YAML_SCALAR_EVENT:
        yaml_scalar_event_initialize(&ev, nullptr, r.tag.empty() ? nullptr : chars(r.tag), chars(r.value),
                                     int(r.value.size()), r.plain_implicit, r.quoted_implicit, r.style);
        break;
      default:
        std::abort();
    }
    if (yaml_emitter_emit(&emitter, &ev) == 0) std::abort();
  }
  yaml_emitter_flush(&emitter);
  yaml_emitter_delete(&emitter);
  return out;
}

template <class F>
double seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

// Runs `work` in a child with the freed heap handed back and the resident
// peak reset; the peak's growth over the resident size before, in KiB.
template <class F>
long peak_growth_kib(F&& work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = status_kib("VmRSS");
    work();
    long growth = status_kib("VmHWM") - before;
    if (write(pipe_fds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  long growth = -1;
  close(pipe_fds[1]);
  if (read(pipe_fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return growth;
}

// The held text counts once on each side: libyaml's string, and our source,
// which the tree's strings share instead of copies (the string it was copied
// from is resident before the fork too, so it adds no growth).
void BM_ParsePeakMemory(benchmark::State& state) {
  const std::string& text = subscription_of(state.range(0));
  const yaml::SourceText source = yaml::SourceText::copy_of(text);
  long ours = 0;
  long bare = 0;
  for (auto _ : state) {
    bare = peak_growth_kib([&] { benchmark::DoNotOptimize(libyaml_scan(text)); });
    ours = peak_growth_kib([&] {
      auto value = yaml::parse(source);
      benchmark::DoNotOptimize(value.ok());
    });
  }
  const double text_mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["libyaml_growth_mib"] = static_cast<double>(bare) / 1024.0;
  state.counters["value_growth_mib"] = static_cast<double>(ours) / 1024.0;
  state.counters["libyaml_peak_mib"] = text_mib + static_cast<double>(bare) / 1024.0;
  state.counters["value_peak_mib"] = text_mib + static_cast<double>(ours) / 1024.0;
  state.counters["peak_ratio"] = state.counters["value_peak_mib"] / state.counters["libyaml_peak_mib"];
  state.counters["text_mib"] = text_mib;
}
BENCHMARK(BM_ParsePeakMemory)->Unit(benchmark::kMillisecond)->Arg(3000)->Arg(30000)->Iterations(1);

void BM_LibyamlScan(benchmark::State& state) {
  const std::string& text = subscription();
  for (auto _ : state) benchmark::DoNotOptimize(libyaml_scan(text));
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_LibyamlScan)->Unit(benchmark::kMillisecond);

void BM_ParseToValue(benchmark::State& state) {
  const std::string& text = subscription();
  for (auto _ : state) {
    auto value = yaml::parse(text);
    benchmark::DoNotOptimize(value.ok());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseToValue)->Unit(benchmark::kMillisecond);

void BM_ParseRatio(benchmark::State& state) {
  const std::string& text = subscription_of(state.range(0));
  const yaml::SourceText source = yaml::SourceText::copy_of(text);
  double ours = 0;
  double bare = 0;
  for (auto _ : state) {
    bare += seconds([&] { benchmark::DoNotOptimize(libyaml_scan(text)); });
    ours += seconds([&] {
      auto value = yaml::parse(source);
      benchmark::DoNotOptimize(value.ok());
    });
  }
  state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_ParseRatio)->Unit(benchmark::kMillisecond)->Arg(3000)->Iterations(20);
BENCHMARK(BM_ParseRatio)->Unit(benchmark::kMillisecond)->Arg(30000)->Iterations(3);

void BM_LibyamlEmit(benchmark::State& state) {
  const auto& events = subscription_events();
  for (auto _ : state) benchmark::DoNotOptimize(libyaml_emit(events).size());
}
BENCHMARK(BM_LibyamlEmit)->Unit(benchmark::kMillisecond);

void BM_EmitValue(benchmark::State& state) {
  const auto& value = subscription_value();
  for (auto _ : state) benchmark::DoNotOptimize(yaml::emit(value)->size());
}
BENCHMARK(BM_EmitValue)->Unit(benchmark::kMillisecond);

void BM_EmitRatio(benchmark::State& state) {
  const auto& value = subscription_value();
  const auto& events = subscription_events();
  if (libyaml_emit(events) != *yaml::emit(value)) state.SkipWithError("the two writers disagree");
  double ours = 0;
  double bare = 0;
  for (auto _ : state) {
    bare += seconds([&] { benchmark::DoNotOptimize(libyaml_emit(events).size()); });
    ours += seconds([&] { benchmark::DoNotOptimize(yaml::emit(value)->size()); });
  }
  state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_EmitRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
