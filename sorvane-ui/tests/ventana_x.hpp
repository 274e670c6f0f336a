#pragma once
// What the tests that drive real windows share: a command's output, a file's
// bytes, waiting for a condition, and a program's window on the X server,
// found with xdotool and read back pixel by pixel with ImageMagick's import.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace sorvane_ui::prueba {

// The standard output of a shell command line.
inline std::string salida_de(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

inline std::string leer_archivo(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Polls `cond` every 100 ms; whether it held within the limit.
inline bool hasta(const std::function<bool()>& cond,
                  std::chrono::milliseconds limite = std::chrono::seconds(10)) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};
inline bool cerca(Rgb a, Rgb b, int tolerancia) {
  return std::abs(a.r - b.r) <= tolerancia && std::abs(a.g - b.g) <= tolerancia &&
         std::abs(a.b - b.b) <= tolerancia;
}

// One capture of a window: its RGB bytes, row after row.
class Captura {
 public:
  Captura(std::string rgb, int ancho) : rgb_(std::move(rgb)), ancho_(ancho) {}
  // (-1, -1, -1) outside the capture.
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= ancho_) return {-1, -1, -1};
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(ancho_) +
                           static_cast<std::size_t>(x)) * 3;
    if (i + 2 >= rgb_.size()) return {-1, -1, -1};
    return {static_cast<unsigned char>(rgb_[i]), static_cast<unsigned char>(rgb_[i + 1]),
            static_cast<unsigned char>(rgb_[i + 2])};
  }
  const std::string& rgb() const { return rgb_; }

 private:
  std::string rgb_;
  int ancho_ = 0;
};

// A visible window of the X server in $DISPLAY, with the size it had when
// it was found.
class VentanaX {
 public:
  // The first visible window of the process, waited for by xdotool.
  static std::optional<VentanaX> de_proceso(pid_t pid) {
    return buscar("--pid " + std::to_string(pid));
  }
  // The first visible window with exactly this name (no quotes in it).
  static std::optional<VentanaX> de_nombre(const std::string& nombre) {
    return buscar("--name '^" + nombre + "$'");
  }

  const std::string& id() const { return id_; }
  int ancho() const { return ancho_; }
  int alto() const { return alto_; }

  // A capture can come back short while other windows load the server:
  // it is taken again, for up to five seconds, until it is whole.
  Captura capturar() const {
    const std::size_t entera = static_cast<std::size_t>(ancho_) * static_cast<std::size_t>(alto_) * 3;
    std::string px;
    for (int i = 0; i < 50; ++i) {
      px = salida_de("import -window " + id_ + " -depth 8 rgb:-");
      if (px.size() >= entera) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Captura(std::move(px), ancho_);
  }
  Rgb pixel(int x, int y) const { return capturar().at(x, y); }
  bool esperar_pixel(int x, int y, Rgb want, int tolerancia,
                     std::chrono::milliseconds limite = std::chrono::seconds(10)) const {
    return hasta([&] { return cerca(pixel(x, y), want, tolerancia); }, limite);
  }
  void guardar_png(const std::filesystem::path& destino) const {
    salida_de("import -window " + id_ + " png:" + destino.string());
  }
  // An xdotool command line acting on this window: "%w" in `args` stands for
  // its id.
  std::string xdotool(std::string args) const {
    for (auto at = args.find("%w"); at != std::string::npos; at = args.find("%w", at + id_.size()))
      args.replace(at, 2, id_);
    return salida_de("xdotool " + args);
  }

 private:
  VentanaX(std::string id, int ancho, int alto) : id_(std::move(id)), ancho_(ancho), alto_(alto) {}

  static std::optional<VentanaX> buscar(const std::string& criterio) {
    std::string id = salida_de("xdotool search --sync --onlyvisible " + criterio + " | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (id.empty()) return std::nullopt;
    const std::string geo = salida_de("xdotool getwindowgeometry --shell " + id);
    const auto campo = [&](const std::string& k) {
      const auto at = geo.find(k + "=");
      return at == std::string::npos ? 0 : std::atoi(geo.c_str() + at + k.size() + 1);
    };
    return VentanaX(std::move(id), campo("WIDTH"), campo("HEIGHT"));
  }

  std::string id_;
  int ancho_ = 0, alto_ = 0;
};

}  // namespace sorvane_ui::prueba
