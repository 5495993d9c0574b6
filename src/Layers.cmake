# Which folders of src/ each folder's sources may include. Folders are listed bottom-up; a
# folder names the folders it builds on directly, all listed before it, and may include
# those and everything they may include. A folder may always include its own headers.
# cmake/CheckLayers.cmake checks every source of src/ against this table on each build
# (target domivo_layers) and in the test `layers.includes_point_down`, so an include of a
# folder above (or beside) is a build error, and no two folders can include each other.
set(DOMIVO_LAYERS
  "platform/base:"
  "platform/runloop: platform/base"
  "platform/calendar: platform/base"
  "platform/oslog: platform/base"
  "platform/resources: platform/base"
  "platform/hk: platform/runloop platform/oslog platform/calendar"
  "platform/hk/testing: platform/hk"
  "platform/db: platform/hk"
  "platform/sim: platform/hk platform/resources"
  "platform/ui: platform/runloop platform/oslog platform/resources"
  "platform/ui/testing: platform/ui"
  "platform/web: platform/ui"
  "platform/hap: platform/hk"
  "shared: platform/hk platform/ui"
  "characteristic: shared"
  "inspection: characteristic"
  "automations: characteristic"
  "home: inspection automations"
  "bench: characteristic"
  "core: home bench platform/db platform/sim platform/web platform/hap"
)

# Single files allowed one include beyond their folder's rule: "file: folder".
set(DOMIVO_LAYER_EXCEPTIONS
)
