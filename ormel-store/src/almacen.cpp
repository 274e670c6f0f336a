// Opening the store, identifiers as text, and identities with their seeds.

#include "ormel_store/almacen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/archivo.hpp"
#include "base/env.hpp"
#include "base/text.hpp"
#include "comun.hpp"

namespace ormel_store {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A NUL shown as "\0", so the message stays one readable line.
std::string visible(std::string_view nombre) {
  std::string out;
  for (const char c : nombre) {
    if (c == '\0') out += "\\0";
    else out.push_back(c);
  }
  return out;
}

// A name becomes a file name: "/" would leave identidad/ (an absolute name
// would even replace the root) and NUL cannot be in a path at all. It is
// read back from "activa" as UTF-8 trimmed of white space: a name that
// reading would refuse or change would be made, yet never load.
Result<void> nombre_valido(std::string_view nombre) {
  if (nombre.find('/') != std::string_view::npos || nombre.find('\0') != std::string_view::npos) {
    return base::Err{StoreError::plain(
        fmt::format("nombre de identidad no válido «{}»: no puede llevar «/» ni NUL",
                    visible(nombre)))};
  }
  if (!base::is_valid_utf8(nombre)) {
    return base::Err{StoreError::plain(fmt::format("nombre de identidad no válido «{}»: no es UTF-8",
                                                   nombre_de_entrada(nombre)))};
  }
  if (base::trim_unicode(nombre).size() != nombre.size()) {
    return base::Err{StoreError::plain(fmt::format(
        "nombre de identidad no válido «{}»: no puede empezar ni acabar en espacio en blanco", nombre))};
  }
  return {};
}

// The temporary names of the older layout, which wrote every record
// through the private directory.
constexpr std::string_view kPrefijoAntiguo = "tmp-";

// Larger files are refused unread: a sparse file may claim any size.
constexpr std::uint64_t kMaxActiva = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxSemilla = std::uint64_t{1} << 20;

// A file that decides who signs must be ours alone, as a remote-login
// client refuses a private key others can change; group write stays
// allowed (one group per user is a common umask).
bool solo_tuyo(const base::RegularFile& file) {
  return file.owner == ::geteuid() && (file.mode & S_IWOTH) == 0;
}

}  // namespace

std::string nombre_de_entrada(std::string_view raw) {
  if (base::is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Keep the longest valid prefix of each step; replace a bad byte.
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    if (len > 1 && i + len <= raw.size() && base::is_valid_utf8(raw.substr(i, len))) {
      out.append(raw.substr(i, len));
      i += len - 1;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::optional<Id> id_de_archivo(const Registro& r, std::string_view raw) {
  // Read from the raw bytes: the text form replaces only bytes that are not
  // UTF-8, which neither end an extension nor make hex digits, so it takes
  // exactly the names this takes.
  if (!raw.ends_with(r.extension)) return std::nullopt;
  return deshex(raw.substr(0, raw.size() - r.extension.size()));
}

StoreError no_pude_leer(const Path& path, const base::ReadError& e) {
  // The size bound's own text already names the file.
  if (e.errnum == EFBIG) return StoreError::read(path, e);
  return StoreError::read(path, e).context(fmt::format("leyendo {}", path.string()));
}

StoreError no_es_solo_tuyo(std::string_view sujeto, const Path& path) {
  return StoreError::plain(fmt::format("{}: el archivo {} no es solo tuyo", sujeto, path.string()));
}

base::Result<std::vector<std::uint8_t>, std::optional<base::ReadError>> leer_semilla(
    const Path& path, std::uint64_t limite) {
  auto file = base::read_regular_file_with_owner(path, limite, base::Links::Refuse);
  if (!file) {
    if (file.error().errnum == ELOOP) return base::Err{std::optional<base::ReadError>{}};
    return base::Err{std::optional{file.error()}};
  }
  if (!solo_tuyo(*file)) {
    std::fill(file->bytes.begin(), file->bytes.end(), 0);
    return base::Err{std::optional<base::ReadError>{}};
  }
  return std::move(file->bytes);
}

std::string hex(std::span<const std::uint8_t> bytes) { return base::to_hex(bytes); }

std::optional<base::Bytes32> deshex(std::string_view text) { return base::hex32(text); }

Result<vemla_core::Seed> semilla_azarosa() {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Err{StoreError::io(errno).context("abriendo /dev/urandom")};
  vemla_core::Seed seed{};
  std::size_t got = 0;
  int err = 0;
  while (got < seed.size()) {
    const ssize_t n = ::read(fd, seed.data() + got, seed.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) {
      err = ENODATA;  // end of file before 32 bytes
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err != 0) return base::Err{StoreError::io(err).context("leyendo semilla")};
  return seed;
}

Result<Almacen> Almacen::abrir() {
  if (auto home = base::env_raw("ORMEL_HOME")) return abrir_en(Path(*home));
  if (auto home = base::env_raw("HOME")) return abrir_en(Path(*home) / ".local/share/ormel");
  return base::Err{StoreError::plain("sin $HOME")};
}

Result<Almacen> Almacen::abrir_en(Path raiz) {
  for (const std::string_view sub : kSubdirectorios) {
    const Path dir = raiz / sub;
    if (auto made = fs::create_dirs(dir); !made) {
      return base::Err{io(made.error()).context(fmt::format("creando {}", dir.string()))};
    }
  }
  Almacen almacen(std::move(raiz));
  // Leftovers of writers that died mid-write (the private directory also
  // holds an older layout's); a store one may only read keeps them.
  for (const char* sub :
       {"identidad", "objetos", "puntos", "avales", "fondos", "reposiciones", "actas"}) {
    fs::remove_stale_temporaries(almacen.raiz_ / sub);
  }
  ormel_cas::fs_backend::FsBackend::quitar_temporales_muertos(almacen.raiz_ / "blobs");
  fs::remove_stale_temporaries(almacen.privado());
  fs::remove_stale_prefixed_temporaries(almacen.privado(), kPrefijoAntiguo);
  return almacen;
}

Path Almacen::seed_path(std::string_view nombre) const {
  return raiz_ / "identidad" / (std::string(nombre) + ".seed");
}

Result<std::string> Almacen::identidad_activa() const {
  const Path path = raiz_ / "identidad" / "activa";
  auto file = base::read_regular_file_with_owner(path, kMaxActiva);
  const std::string_view text =
      file ? std::string_view(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size())
           : std::string_view();
  if (!file || !base::is_valid_utf8(text)) {
    return base::Err{
        StoreError::plain("no hay identidad activa; corre «ormel identity new <nombre>»")};
  }
  std::string nombre(base::trim_unicode(text));
  if (auto ok = nombre_valido(nombre); !ok) return base::Err{std::move(ok).error()};
  if (!solo_tuyo(*file)) return base::Err{no_es_solo_tuyo("identidad " + visible(nombre), path)};
  return nombre;
}

Result<std::pair<std::string, vemla_core::Keypair>> Almacen::keypair_activo() const {
  auto nombre = identidad_activa();
  if (!nombre) return base::Err{std::move(nombre).error()};
  const Path path = seed_path(*nombre);
  auto seed = leer_semilla(path, kMaxSemilla);
  if (!seed) {
    if (!seed.error()) return base::Err{no_es_solo_tuyo("identidad " + visible(*nombre), path)};
    return base::Err{
        StoreError::read(path, *seed.error()).context(fmt::format("leyendo seed de «{}»", *nombre))};
  }
  std::vector<std::uint8_t>& bytes = *seed;
  if (bytes.size() != 32) {
    return base::Err{
        StoreError::plain(fmt::format("seed de «{}» corrupta (no son 32 bytes)", *nombre))};
  }
  vemla_core::Seed s{};
  std::copy(bytes.begin(), bytes.end(), s.begin());
  auto kp = vemla_core::Keypair::from_seed(s);
  std::fill(s.begin(), s.end(), 0);
  std::fill(bytes.begin(), bytes.end(), 0);
  return std::pair<std::string, vemla_core::Keypair>{std::move(*nombre), std::move(kp)};
}

Result<vemla_core::Keypair> Almacen::crear_identidad(std::string_view nombre) const {
  if (auto ok = nombre_valido(nombre); !ok) return base::Err{std::move(ok).error()};
  const Path path = seed_path(nombre);
  const auto ya_existe = [&] {
    return StoreError::plain(fmt::format("la identidad «{}» ya existe", std::string(nombre)));
  };
  if (fs::exists(path)) return base::Err{ya_existe()};
  auto seed = semilla_azarosa();
  if (!seed) return base::Err{std::move(seed).error()};
  // Owner-only, created exclusively: a seed is a private key, and an
  // existing one is never overwritten, even by a racing creator.
  auto dir = fs::Dir::open(path.parent_path());
  if (!dir) return base::Err{io(dir.error()).context(fmt::format("escribiendo {}", path.string()))};
  if (auto w = fs::create_exclusive(*dir, path.filename().string(), *seed, 0600); !w) {
    if (w.error().value == EEXIST) return base::Err{ya_existe()};
    return base::Err{io(w.error()).context(fmt::format("escribiendo {}", path.string()))};
  }
  if (!fs::exists(raiz_ / "identidad" / "activa")) {
    if (auto u = usar_identidad(nombre); !u) return base::Err{std::move(u).error()};
  }
  auto kp = vemla_core::Keypair::from_seed(*seed);
  std::fill(seed->begin(), seed->end(), 0);
  return kp;
}

Result<void> Almacen::usar_identidad(std::string_view nombre) const {
  if (auto ok = nombre_valido(nombre); !ok) return ok;
  if (!fs::exists(seed_path(nombre))) {
    return base::Err{
        StoreError::plain(fmt::format("no existe la identidad «{}»", std::string(nombre)))};
  }
  // Never writable by others whatever the umask: loading refuses such a file.
  if (auto w = fs::write_atomic(raiz_ / "identidad", "activa", as_bytes(nombre), 0664); !w) {
    return base::Err{io(w.error())};
  }
  return {};
}

Result<std::vector<std::string>> Almacen::listar_identidades() const {
  auto names = fs::list_names(raiz_ / "identidad");
  if (!names) return base::Err{io(names.error())};
  std::vector<std::string> out;
  for (const auto& raw : *names) {
    std::string name = nombre_de_entrada(raw);
    if (name.ends_with(".seed")) out.push_back(name.substr(0, name.size() - 5));
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

}  // namespace ormel_store
