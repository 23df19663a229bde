// Worked All Britain squares: a WGS84 position taken to OSGB36 by the
// seven-parameter Helmert shift, projected onto the Ordnance Survey National
// Grid, and named by its 100 km letters and the 10 km digits within them.

const SEC = Math.PI / (180 * 3600);

/** Cartesian coordinates of a point at height 0 on an ellipsoid. */
function toCartesian(lat: number, lon: number, a: number, b: number): [number, number, number] {
  const e2 = (a * a - b * b) / (a * a);
  const s = Math.sin(lat);
  const nu = a / Math.sqrt(1 - e2 * s * s);
  return [nu * Math.cos(lat) * Math.cos(lon), nu * Math.cos(lat) * Math.sin(lon), (1 - e2) * nu * s];
}

/** WGS84 to OSGB36 Cartesian coordinates. */
function helmert([x, y, z]: [number, number, number]): [number, number, number] {
  const tx = -446.448;
  const ty = 125.157;
  const tz = -542.06;
  const rx = -0.1502 * SEC;
  const ry = -0.247 * SEC;
  const rz = -0.8421 * SEC;
  const s = 20.4894e-6;
  return [tx + (1 + s) * x - rz * y + ry * z, ty + rz * x + (1 + s) * y - rx * z, tz - ry * x + rx * y + (1 + s) * z];
}

const AIRY_A = 6377563.396;
const AIRY_B = 6356256.909;

/** Latitude and longitude (radians) on the Airy 1830 ellipsoid, by Bowring's formula. */
function toAiryLatLon([x, y, z]: [number, number, number]): [number, number] {
  const a = AIRY_A;
  const b = AIRY_B;
  const e2 = (a * a - b * b) / (a * a);
  const ep2 = (a * a - b * b) / (b * b);
  const p = Math.sqrt(x * x + y * y);
  const r = Math.sqrt(p * p + z * z);
  const beta = Math.atan(((b * z) / (a * p)) * (1 + (ep2 * b) / r));
  const lat = Math.atan((z + ep2 * b * Math.sin(beta) ** 3) / (p - e2 * a * Math.cos(beta) ** 3));
  return [lat, Math.atan2(y, x)];
}

/** Easting and northing in metres on the National Grid for an OSGB36 latitude and longitude in radians. */
export function osgbGrid(lat: number, lon: number): { e: number; n: number } {
  const a = AIRY_A;
  const b = AIRY_B;
  const f0 = 0.9996012717;
  const lat0 = (49 * Math.PI) / 180;
  const lon0 = (-2 * Math.PI) / 180;
  const e0 = 400000;
  const n0 = -100000;
  const e2 = 1 - (b * b) / (a * a);
  const n = (a - b) / (a + b);
  const sin = Math.sin(lat);
  const cos = Math.cos(lat);
  const tan = Math.tan(lat);
  const nu = (a * f0) / Math.sqrt(1 - e2 * sin * sin);
  const rho = (a * f0 * (1 - e2)) / Math.pow(1 - e2 * sin * sin, 1.5);
  const eta2 = nu / rho - 1;
  const dl = lon - lon0;
  const d = lat - lat0;
  const sum = lat + lat0;
  const m =
    b *
    f0 *
    ((1 + n + (5 / 4) * n ** 2 + (5 / 4) * n ** 3) * d -
      (3 * n + 3 * n ** 2 + (21 / 8) * n ** 3) * Math.sin(d) * Math.cos(sum) +
      ((15 / 8) * n ** 2 + (15 / 8) * n ** 3) * Math.sin(2 * d) * Math.cos(2 * sum) -
      (35 / 24) * n ** 3 * Math.sin(3 * d) * Math.cos(3 * sum));
  const I = m + n0;
  const II = (nu / 2) * sin * cos;
  const III = (nu / 24) * sin * cos ** 3 * (5 - tan ** 2 + 9 * eta2);
  const IIIA = (nu / 720) * sin * cos ** 5 * (61 - 58 * tan ** 2 + tan ** 4);
  const IV = nu * cos;
  const V = (nu / 6) * cos ** 3 * (nu / rho - tan ** 2);
  const VI = (nu / 120) * cos ** 5 * (5 - 18 * tan ** 2 + tan ** 4 + 14 * eta2 - 58 * tan ** 2 * eta2);
  return {
    n: I + II * dl ** 2 + III * dl ** 4 + IIIA * dl ** 6,
    e: e0 + IV * dl + V * dl ** 3 + VI * dl ** 5,
  };
}

const mod = (x: number, m: number) => ((x % m) + m) % m;
const gridLetter = (i: number) => String.fromCharCode(65 + (i > 7 ? i + 1 : i));

/** The WAB square (such as "TQ38") of a WGS84 position in degrees, or null outside the National Grid. */
export function wabSquare(latDeg: number, lonDeg: number): string | null {
  if (!Number.isFinite(latDeg) || !Number.isFinite(lonDeg)) return null;
  const xyz = toCartesian((latDeg * Math.PI) / 180, (lonDeg * Math.PI) / 180, 6378137, 6356752.3141);
  const [lat, lon] = toAiryLatLon(helmert(xyz));
  const { e: E, n: N } = osgbGrid(lat, lon);
  const e = Math.floor(E / 100000);
  const n = Math.floor(N / 100000);
  if (e < 0 || e > 6 || n < 0 || n > 12) return null;
  const first = 19 - n - mod(19 - n, 5) + Math.floor((e + 10) / 5);
  const second = mod((19 - n) * 5, 25) + mod(e, 5);
  return gridLetter(first) + gridLetter(second) + Math.floor(mod(E, 100000) / 10000) + Math.floor(mod(N, 100000) / 10000);
}
