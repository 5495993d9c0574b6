# A tree whose includes break its layers: low/ includes high/, and mid/ builds on a folder
# listed after it.
set(DOMIVO_LAYERS
  "low:"
  "mid: high"
  "high: low"
)
set(DOMIVO_LAYER_EXCEPTIONS "")
