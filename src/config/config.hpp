#pragma once

#include "config/clash/clash.hpp"
#include "config/iruntime.hpp"
#include "config/kestrin/kestrin.hpp"
#include "config/profiles/profile_records.hpp"
#include "draft/draft.hpp"
#include "error/result.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

// The process-wide holder of the four configuration layers: core template,
// settings, profiles and runtime. Created by the first caller of global() or
// an accessor, by loading the three files once; it never fails and never
// reloads. Every change of a record goes through its layer's Draft.
class Config {
 public:
  // The holder; the first call loads it (concurrent first callers wait for
  // one loader and share its result).
  static runtime::Task<const Config*> global();

  // A new holder from the three files, in the order template, settings,
  // profiles; the runtime layer starts empty. Only global() keeps one.
  static runtime::Task<Config> load();

  static runtime::Task<Draft<IClashTemp>> clash();
  static runtime::Task<Draft<IKestrin>> kestrin();
  static runtime::Task<Draft<IProfiles>> profiles();
  static runtime::Task<Draft<IRuntime>> runtime();

  // Keeps whole configuration changes apart; fair, waiting in arrival order.
  static runtime::Task<runtime::MutexGuard> update_lock();
  // Fails at once with "configuration update is already running".
  static Result<runtime::MutexGuard> try_update_lock();

  // Sets enable_tun_mode to false in the settings, applies it and writes
  // kestrin.yaml; then asks the front end to refresh its settings. Only a
  // failed write is reported (the layer already holds TUN off).
  static runtime::Task<Status> disable_tun_mode();

  // On the way out: applies each file-backed layer's draft and writes
  // config.yaml, kestrin.yaml and profiles.yaml in parallel. Each failure is
  // logged with its cause; the result is whether all three were saved, so
  // the exit can report a failed save as a failed clean-up.
  static runtime::Task<bool> save_all_draft_data();
  // The three layer steps of save_all_draft_data, on this holder; each logs
  // its own failure and returns it.
  runtime::Task<Status> save_clash_layer() const;
  runtime::Task<Status> save_kestrin_layer() const;
  runtime::Task<Status> save_profiles_layer() const;
  // Writes the settings layer's committed record in the file's turn: the
  // record is read once the turn is ours, so saves land in commit order.
  runtime::Task<Status> save_kestrin_committed() const;

  const Draft<IClashTemp>& clash_layer() const { return clash_; }
  const Draft<IKestrin>& kestrin_layer() const { return kestrin_; }
  const Draft<IProfiles>& profiles_layer() const { return profiles_; }
  const Draft<IRuntime>& runtime_layer() const { return runtime_; }

  // disable_tun_mode and save_all_draft_data on this holder's layers (the
  // static forms run them on global()).
  runtime::Task<Status> disable_tun() const;
  runtime::Task<bool> save_all() const;

 private:
  Config(IClashTemp clash, IKestrin kestrin, IProfiles profiles);

  Draft<IClashTemp> clash_;
  Draft<IKestrin> kestrin_;
  Draft<IProfiles> profiles_;
  Draft<IRuntime> runtime_;
};
