/*
 * Implements the hooks the online server calls around its loop. start_services records the Agones
 * flag and, given a metrics port, binds a listener and serves HTTP from a thread of its own.
 * metrics() swaps the shared text that the HTTP handler reads. opening_request either returns the
 * configured line or runs the Agones start through the health pinger. stopping posts "/shutdown",
 * and stop_services ends the pings and then joins the metrics thread.
 */
#include "server/online/online_services.h"

#include <utility>

#include "web/http_server.h"

namespace velmora {

OnlineServices::OnlineServices(Result<std::string> agones_base, ThreadSpawner& threads)
    : agones_base_(std::move(agones_base)), threads_(threads) {}

// The server stops the services on its way out, while a class built on this
// one (whose log calls the health thread makes) still stands; this is a
// last resort.
OnlineServices::~OnlineServices() { stop_services(); }

Status OnlineServices::start_services(const OnlineConfig& config) {
  agones_ = config.agones;
  // With --agones, an unusable sidecar base ends the start before any port is bound.
  if (agones_ && !agones_base_) return error(agones_base_.message());
  if (!config.metrics_port) return done();
  auto listener = listen_tcp(config.bind, *config.metrics_port);
  if (!listener) {
    log_error("cannot bind the metrics port " + std::to_string(*config.metrics_port) + ": " + listener.message());
    // A bind failure still succeeds, and text_ stays null, so metrics() does nothing from then on.
    return done();
  }
  text_ = std::make_shared<MetricsText>();
  metrics_listener_ = std::move(*listener);
  log_info("metrics on port " + std::to_string(metrics_listener_->port()));
  auto serving = start_thread(
      [listener = metrics_listener_.get(), handler = metrics_handler(text_), this](std::stop_token stop) {
        serve_http(*listener, handler, {}, stop, threads_, [this](std::string_view line) { log_error(line); });
      },
      service_stack_bytes, threads_);
  if (!serving) return error("cannot start the metrics thread: " + serving.message());
  metrics_thread_ = std::move(*serving);
  return done();
}

void OnlineServices::stop_services() {
  health_.stop();
  // The joinable check lets the destructor's second call skip a thread that is already joined.
  if (metrics_thread_.joinable()) {
    metrics_thread_.request_stop();
    metrics_thread_.join();
  }
}

Result<std::string> OnlineServices::opening_request(const OnlineConfig& config) {
  if (!config.agones) return config.opening;
  if (!agones_base_) return error(agones_base_.message());
  auto opening = agones_start(
      health_, *agones_base_, [this](std::string_view line) { log_info(line); },
      [this] { return stop_requested().has_value(); });
  if (!opening) {
    health_.stop();
    return opening;
  }
  log_info("allocated: " + *opening);
  return opening;
}

void OnlineServices::metrics(const MetricsStats& stats, const StageResults& results) {
  if (text_) text_->replace(rebuild_metrics(stats, results));
}

void OnlineServices::stopping() {
  // Nothing is posted without --agones or without a usable sidecar base.
  if (!agones_ || !agones_base_) return;
  if (auto shutdown = agones_post(*agones_base_, "/shutdown"); !shutdown) log_error("agones: " + shutdown.message());
}

std::optional<std::uint16_t> OnlineServices::metrics_port() const {
  if (!metrics_listener_) return std::nullopt;
  return metrics_listener_->port();
}

}  // namespace velmora
