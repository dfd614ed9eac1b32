/*
 * Builds a fresh tag list for a made file from the caller's names and a few tags of the source,
 * which is only read. The caller owns the returned list.
 */
#include "catalog/tiers/made_tags.h"

#include <gst/tag/tag.h>

#include <utility>

namespace catalog {

TagListPtr MadeTags(const MadeTagNames& names, const GstTagList& source) {
  TagListPtr tags(gst_tag_list_new_empty());
  for (const auto& [tag, text] :
       {std::pair{GST_TAG_ARTIST, &names.artist}, std::pair{GST_TAG_TITLE, &names.title},
        std::pair{GST_TAG_ALBUM, &names.album}}) {
    // An empty name is left out rather than written as an empty tag.
    if (!text->empty()) gst_tag_list_add(tags.get(), GST_TAG_MERGE_REPLACE, tag, text->c_str(), nullptr);
  }
  // Zero or a negative number means the track number is unknown, so no tag is written; likewise
  // for the disc below.
  if (names.trackNumber > 0) {
    gst_tag_list_add(tags.get(), GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER,
                     static_cast<guint>(names.trackNumber), nullptr);
  }
  if (names.discNumber > 0) {
    gst_tag_list_add(tags.get(), GST_TAG_MERGE_REPLACE, GST_TAG_ALBUM_VOLUME_NUMBER,
                     static_cast<guint>(names.discNumber), nullptr);
  }
  // From the source as it is: its genre and album artist.
  for (const char* tag : {GST_TAG_GENRE, GST_TAG_ALBUM_ARTIST}) {
    // Only the first value of each tag is taken, so a source with two genres passes on just the
    // first.
    const GValue* value = gst_tag_list_get_value_index(&source, tag, 0);
    if (value) gst_tag_list_add_value(tags.get(), GST_TAG_MERGE_REPLACE, tag, value);
  }
  // Its year, as a date (which the ID3v2 writer takes; decoders mostly give a date-time,
  // often of a year alone).
  GDate* date = nullptr;
  GstDateTime* when = nullptr;
  // A plain date is preferred. Only without one does a date-time give its year, so a date-time of
  // 1997 becomes 1 January 1997.
  if (gst_tag_list_get_date_index(&source, GST_TAG_DATE, 0, &date) && date) {
    gst_tag_list_add(tags.get(), GST_TAG_MERGE_REPLACE, GST_TAG_DATE, date, nullptr);
  } else if (gst_tag_list_get_date_time_index(&source, GST_TAG_DATE_TIME, 0, &when) && when &&
             gst_date_time_has_year(when) && gst_date_time_get_year(when) > 0) {
    GDate* year = g_date_new_dmy(1, G_DATE_JANUARY, static_cast<GDateYear>(gst_date_time_get_year(when)));
    gst_tag_list_add(tags.get(), GST_TAG_MERGE_REPLACE, GST_TAG_DATE, year, nullptr);
    g_date_free(year);
  }
  // Both out-values belong to this function and are freed on every path, including a date-time
  // that had no year.
  if (date) g_date_free(date);
  if (when) gst_date_time_unref(when);
  // The front cover when the source says which picture that is, else its first picture.
  const GValue* picture = nullptr;
  const guint pictures = gst_tag_list_get_tag_size(&source, GST_TAG_IMAGE);
  for (guint i = 0; i < pictures; ++i) {
    const GValue* value = gst_tag_list_get_value_index(&source, GST_TAG_IMAGE, i);
    GstSample* sample = value ? GST_SAMPLE(g_value_get_boxed(value)) : nullptr;
    const GstStructure* info = sample ? gst_sample_get_info(sample) : nullptr;
    gint type = GST_TAG_IMAGE_TYPE_NONE;
    if (info) gst_structure_get_enum(info, "image-type", GST_TYPE_TAG_IMAGE_TYPE, &type);
    // The first picture is kept as the fallback. A front cover found later replaces it and ends
    // the search, so pictures [back, front] give the front one.
    if (!picture) picture = value;
    if (type == GST_TAG_IMAGE_TYPE_FRONT_COVER) {
      picture = value;
      break;
    }
  }
  if (picture) gst_tag_list_add_value(tags.get(), GST_TAG_MERGE_REPLACE, GST_TAG_IMAGE, picture);
  return tags;
}

}  // namespace catalog
