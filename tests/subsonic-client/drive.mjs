// Drives vorel-catalog's Subsonic API with a third-party client, the npm package
// subsonic-api, over HTTPS with token authentication (u, t = md5(password + s), s), and
// asserts on what it answers. Told where and who by the environment:
//   VOREL_URL       https://localhost:PORT
//   VOREL_USER, VOREL_PASSWORD
//   VOREL_QUERY     a search for the song to stream (traditional Chinese, say)
//   VOREL_ARTIST    the artist that song is listed under (simplified Chinese, say)
// Prints one line per step passed; exits non-zero on the first that fails.
import assert from "node:assert/strict";
import { SubsonicAPI } from "subsonic-api";

const deadline = setTimeout(() => {
  console.error("the client did not finish in time");
  process.exit(2);
}, 120_000);
deadline.unref();

const env = (name) => {
  const value = process.env[name];
  assert.ok(value, `${name} is not set`);
  return value;
};
const url = env("VOREL_URL");
const api = new SubsonicAPI({ url, auth: { username: env("VOREL_USER"), password: env("VOREL_PASSWORD") } });
const step = (text) => console.log(`ok: ${text}`);

// 1. ping
const ping = await api.ping();
assert.equal(ping.status, "ok");
assert.equal(ping.openSubsonic, true);
step("ping");

// 2. getArtists, then getArtist, then getAlbum: the song's album by its artist
const artists = await api.getArtists();
const listed = artists.artists.index.flatMap((index) => index.artist);
const artist = listed.find((each) => each.name === env("VOREL_ARTIST"));
assert.ok(artist, JSON.stringify(artists));
const byArtist = await api.getArtist({ id: artist.id });
assert.equal(byArtist.artist.album.length, artist.albumCount);
const album = await api.getAlbum({ id: byArtist.artist.album[0].id });
assert.ok(album.album.song.length >= 1);
assert.equal(album.album.song[0].albumId, album.album.id);
step(`getArtists, getArtist, getAlbum: ${artist.name} - ${album.album.name}, ${album.album.song.length} song(s)`);

// 3. search3 folds traditional and simplified Chinese
const found = await api.search3({ query: env("VOREL_QUERY") });
const songs = found.searchResult3.song;
assert.ok(Array.isArray(songs) && songs.length === 1, JSON.stringify(found));
const song = songs[0];
assert.equal(song.artist, env("VOREL_ARTIST"));
assert.ok(song.duration > 0);
step(`search3 found ${song.artist} - ${song.title} (${song.duration} s)`);

// 4. stream at up to 128 kbit/s: a made 128 kbit/s MP3 whose announced length is what
// comes, and whose length in time is the song's.
const stream = await api.stream({ id: song.id, maxBitRate: 128 });
assert.equal(stream.status, 200);
assert.equal(stream.headers.get("content-type"), "audio/mpeg");
const announced = Number(stream.headers.get("content-length"));
const body = new Uint8Array(await stream.arrayBuffer());
assert.ok(announced > 0, "the stream announces its length");
assert.equal(body.length, announced, "the bytes received are the announced length");
let at = 0;
if (body[0] === 0x49 && body[1] === 0x44 && body[2] === 0x33) {
  // ID3v2: its size is 4 bytes of 7 bits each, after the 10-byte header
  at = 10 + ((body[6] << 21) | (body[7] << 14) | (body[8] << 7) | body[9]);
}
assert.equal(body[at], 0xff, "an MP3 frame follows the tag");
assert.equal(body[at + 1] & 0xfe, 0xfa, "MPEG-1 Layer III");
assert.equal(body[at + 2] >> 4, 9, "128 kbit/s");
const seconds = ((body.length - at) * 8) / 128_000;
assert.ok(Math.abs(seconds - song.duration) <= 1, `${seconds} s of MP3 for a song of ${song.duration} s`);
step(`stream maxBitRate=128: ${body.length} bytes, as announced; 128 kbit/s MP3 of ${seconds.toFixed(2)} s`);

// 5. the album's cover at 300 px: a JPEG whose longer side is 300
assert.ok(album.album.coverArt, "the album has a cover");
const cover = await api.getCoverArt({ id: album.album.coverArt, size: 300 });
assert.equal(cover.status, 200);
assert.equal(cover.headers.get("content-type"), "image/jpeg");
const picture = new Uint8Array(await cover.arrayBuffer());
let size = null;
for (let i = 2; i + 9 < picture.length && !size; ) {
  // JPEG segments: FF marker, then a 2-byte length; a start of frame gives height and width
  const marker = picture[i + 1];
  const length = (picture[i + 2] << 8) | picture[i + 3];
  if (marker >= 0xc0 && marker <= 0xc3) {
    size = { height: (picture[i + 5] << 8) | picture[i + 6], width: (picture[i + 7] << 8) | picture[i + 8] };
  }
  i += 2 + length;
}
assert.ok(size, "a JPEG with a frame header");
assert.equal(Math.max(size.width, size.height), 300, JSON.stringify(size));
step(`getCoverArt size=300: ${size.width}x${size.height} JPEG`);

// 6. star, then getStarred2
assert.equal((await api.star({ id: song.id })).status, "ok");
const starred = await api.getStarred2();
assert.deepEqual(
  starred.starred2.song.map((each) => each.id),
  [song.id],
);
assert.ok(starred.starred2.song[0].starred, "the starred song says since when");
step("star, then getStarred2 lists the song");

// 7. scrobble, then the song's play count
assert.equal((await api.scrobble({ id: song.id, submission: true })).status, "ok");
const played = await api.getSong({ id: song.id });
assert.equal(played.song.playCount, 1);
step("scrobble counts a play");

// 8. a playlist, made then read back
const all = (await api.search3({ query: "" })).searchResult3.song;
assert.ok(all.length >= 2);
const order = [all[1].id, song.id, all[1].id];
const made = await api.createPlaylist({ name: "From the client", songId: order });
assert.equal(made.status, "ok");
const playlist = await api.getPlaylist({ id: made.playlist.id });
assert.equal(playlist.playlist.name, "From the client");
assert.equal(playlist.playlist.songCount, 3);
assert.deepEqual(
  playlist.playlist.entry.map((each) => each.id),
  order,
);
step("createPlaylist, then getPlaylist gives its songs in order");

// 9. a wrong password is error 40
const wrong = new SubsonicAPI({ url, auth: { username: env("VOREL_USER"), password: "not the password" } });
const refused = await wrong.ping();
assert.equal(refused.status, "failed");
assert.equal(refused.error.code, 40);
step("a wrong password gives error 40");

// 10. scrobble, then getAlbumList2 frequent lists the played song's album first
assert.ok(song.albumId, "the song names its album");
assert.equal((await api.scrobble({ id: song.id, submission: true })).status, "ok");
const frequent = await api.getAlbumList2({ type: "frequent", size: 10 });
assert.equal(frequent.status, "ok");
assert.ok(frequent.albumList2.album.length >= 1, "the played album is listed");
assert.equal(frequent.albumList2.album[0].id, song.albumId);
step(`scrobble, then getAlbumList2 frequent lists ${frequent.albumList2.album[0].name}`);
console.log("all steps passed");
