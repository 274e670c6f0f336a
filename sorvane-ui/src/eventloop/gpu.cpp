#include "sorvane_ui/eventloop/gpu.hpp"

#include <fmt/format.h>

namespace sorvane_ui::eventloop {

std::string debug_form(const SurfaceFailure& e) {
  switch (e.code) {
    case SurfaceErrc::Lost: return "Lost";
    case SurfaceErrc::Outdated: return "Outdated";
    case SurfaceErrc::OutOfMemory: return "OutOfMemory";
    case SurfaceErrc::Timeout: return "Timeout";
    case SurfaceErrc::Occluded: return "Occluded";
    case SurfaceErrc::DeviceLost: return "DeviceLost";
    case SurfaceErrc::Other: break;
  }
  return fmt::format("Other({:?})", e.text);
}

namespace {

constexpr const char* kNoAdapter = "no GPU adapter available";

class SinGpu final : public GpuProvider {
  class Arranque final : public BringUp {
   public:
    base::Result<void, std::string> hal() override { return base::Err{std::string(kNoAdapter)}; }
    base::Result<void, std::string> surface(const shell::Window&) override {
      return base::Err{std::string(kNoAdapter)};
    }
    base::Result<void, std::string> renderer() override {
      return base::Err{std::string(kNoAdapter)};
    }
    std::unique_ptr<GpuWindow> passes() override { return nullptr; }
  };

 public:
  std::unique_ptr<BringUp> begin() override { return std::make_unique<Arranque>(); }
  base::Result<std::unique_ptr<GpuWindow>, Failure> rebuild(const shell::Window&) override {
    return base::Err{Failure{Step::Hal, kNoAdapter}};
  }
  void clear_device_lost() override {}
};

}  // namespace

GpuProvider& proveedor_gpu() {
  static SinGpu* p = new SinGpu();
  return *p;
}

}  // namespace sorvane_ui::eventloop
