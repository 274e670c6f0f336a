// ormel: the commons of the neighbourhood. The program's whole life runs
// inside the runtime.

#include "ormel_app_sorvane/app/ormel_app.hpp"
#include "sorvane_ui/run.hpp"

int main() {
  sorvane_ui::run<ormel_app_sorvane::app::OrmelApp>();
  return 0;
}
