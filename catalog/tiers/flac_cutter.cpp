#include "catalog/tiers/flac_cutter.h"

namespace catalog {

FlacCutResult CutFlac(const FlacCutRecipe& recipe, const std::string& outputPath,
                      const std::atomic<bool>& cancel) {
  FlacCutResult result;
  if (recipe.range.end <= recipe.range.start) {
    result.error = "the track holds no sound";
    return result;
  }
  if (!InitGstreamer(result.error)) return result;
  // Without dither: a change of sample size (WavPack decodes to 32 bits, FLAC takes 24 at
  // most) keeps every sample's value.
  Pass pass(recipe.imagePath,
            "audioconvert dithering=none noise-shaping=none ! flacenc name=encoder ! filesink name=sink",
            recipe.range);
  const ElementPtr encoder = pass.Child("encoder"), sink = pass.Child("sink");
  if (!encoder || !sink) {
    result.error = pass.error().empty() ? "the cutting pipeline cannot be made" : pass.error();
    return result;
  }
  g_object_set(sink.get(), "location", outputPath.c_str(), nullptr);
  // The names are the track's; the image's own tags are not read before its sound is, so
  // only the names go in.
  const TagListPtr none(gst_tag_list_new_empty());
  const TagListPtr tags = MadeTags(recipe.names, *none);
  GstTagSetter* setter = GST_TAG_SETTER(encoder.get());
  gst_tag_setter_set_tag_merge_mode(setter, GST_TAG_MERGE_KEEP_ALL);
  gst_tag_setter_merge_tags(setter, tags.get(), GST_TAG_MERGE_REPLACE);
  if (!pass.Start() || !pass.RunToEnd(cancel, recipe.stallLimit)) {
    result.error = pass.error();
    result.sourceUndecodable = pass.streamError();
    return result;
  }
  result.samples = pass.samplesPassed();
  const std::uint64_t wanted = recipe.range.end - recipe.range.start;
  if (result.samples != wanted) {
    result.error = "the image gave " + std::to_string(result.samples) + " samples of the track's " +
                   std::to_string(wanted);
    result.sourceUndecodable = result.samples == 0;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace catalog
