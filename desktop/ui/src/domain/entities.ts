// Callsign to DXCC entity: the prefix map, the base call of a portable call,
// the special rules for calls whose prefix alone does not decide the entity,
// entity numbers, representative positions and flag pictures.
import { ENTITY_CENTRES, ENTITY_TABLE, EXTRA_PREFIXES, FLAG_CODES, PREFIX_TABLE } from './entityData';

/** Entity names in the order of the entity table (ascending DXCC number). */
export const entityNames: readonly string[] = ENTITY_TABLE.map(([, name]) => name);

const byNumber = new Map<number, string>(ENTITY_TABLE);

/** Words after (or before) a slash that say how a station operates, not where. */
export const portableSuffixes: readonly string[] = ['P', 'M', 'MM', 'AM', 'QRP', 'QRPP', 'A', 'B', 'LH', 'LGT', 'T', 'R', 'J'];
const suffixSet = new Set(portableSuffixes);

const RANGE = /^([A-Z0-9]*)([A-Z0-9])-([A-Z0-9]+)$/;

/** The prefixes one piece of a prefix line stands for: itself, or every prefix of a range. */
function expandPiece(piece: string): string[] {
  const m = RANGE.exec(piece);
  if (!m) return [piece];
  const [, head, first, tail] = m;
  const from = first.charCodeAt(0);
  const to = tail.charCodeAt(tail.length - 1);
  const out: string[] = [];
  for (let c = from; c <= to; c++) out.push(head + String.fromCharCode(c));
  return out;
}

function buildPrefixMap(): { map: Map<string, string>; longest: number } {
  const map = new Map<string, string>();
  let longest = 0;
  const add = (prefix: string, entity: string) => {
    longest = Math.max(longest, prefix.length);
    if (!map.has(prefix)) map.set(prefix, entity);
  };
  for (const line of PREFIX_TABLE.split('\n')) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const entity = line.slice(0, colon).trim();
    for (const piece of line.slice(colon + 1).trim().split(/\s+/)) {
      if (piece) for (const p of expandPiece(piece)) add(p, entity);
    }
  }
  for (const [prefix, entity] of EXTRA_PREFIXES) add(prefix, entity);
  return { map, longest };
}

const built = buildPrefixMap();
/** Prefix to entity name ("Russia" stands for the Russian prefixes before the rules split them). */
export const prefixMap: ReadonlyMap<string, string> = built.map;
/** Length of the longest prefix, the most characters a lookup tries. */
export const longestPrefix = built.longest;

// The same prefixes as a tree by character, so the longest prefix of a call
// is found in one walk along it without cutting pieces off the call.
interface Node {
  entity?: string;
  next: Map<string, Node>;
}
const root: Node = { next: new Map() };
for (const [prefix, entity] of prefixMap) {
  let node = root;
  for (const ch of prefix) {
    let child = node.next.get(ch);
    if (!child) node.next.set(ch, (child = { next: new Map() }));
    node = child;
  }
  node.entity = entity;
}

/** The entity of the longest known prefix of a call, before the special rules. */
function longestMatch(base: string): string | undefined {
  let node: Node | undefined = root;
  let found: string | undefined;
  const n = Math.min(longestPrefix, base.length);
  for (let i = 0; i < n; i++) {
    node = node.next.get(base[i]);
    if (!node) break;
    if (node.entity !== undefined) found = node.entity;
  }
  return found;
}

/** Only capital letters and digits (the empty text included). */
function isPlain(s: string): boolean {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (!((c >= 65 && c <= 90) || (c >= 48 && c <= 57))) return false;
  }
  return true;
}

function hasDigit(s: string): boolean {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c >= 48 && c <= 57) return true;
  }
  return false;
}

const ONE_TO_THREE_DIGITS = /^[0-9]{1,3}W?$/;

/**
 * The part of a callsign that decides its entity: "DL/G4ABC" gives "DL",
 * "G4ABC/P" gives "G4ABC". A text made only of slashes gives "".
 */
export function baseCall(call: string): string {
  if (isPlain(call)) return call;
  const s = call.replace(/[<>]/g, '').trim().toUpperCase();
  if (!s.includes('/')) return s;
  const parts = s.split('/').filter((p) => p !== '');
  if (parts.length === 0) return '';
  if (parts.length === 1) return parts[0];
  const [first, second] = parts;
  if ((first === 'MM' && second.length > 3) || suffixSet.has(second) || ONE_TO_THREE_DIGITS.test(second)) return first;
  if (suffixSet.has(first)) return second;
  return second.length < first.length ? second : first;
}

const KALININGRAD = /^[A-Z]{0,2}2[FK]/;
const KC4_ANTARCTIC = /^KC4(AA[A-F]$|US[A-Z]+$)/;
const ANTARCTIC_CALLS = new Set(['DP0GVN', '8J1RL', '8J1RF']);
// Chinese special calls such as B1Z or B4T: no two-character B prefix covers them.
const CHINA_SHORT = /^B[0-9][A-Z]+$/;

function russia(base: string): string {
  if (base.startsWith('RI1F')) return 'Franz Josef Land';
  if (KALININGRAD.test(base)) return 'Kaliningrad';
  const d = base.search(/[0-9]/);
  if (d < 0) return 'European Russia';
  const digit = base[d];
  // Perm and Komi (areas 8 and 9 followed by F, G or X) lie west of the Urals.
  if ((digit === '8' || digit === '9') && 'FGX'.includes(base[d + 1] ?? '.')) return 'European Russia';
  return digit === '0' || digit === '8' || digit === '9' ? 'Asiatic Russia' : 'European Russia';
}

/** Turns the entity a prefix found into the entity of this particular call. */
function applyRules(entity: string, base: string): string {
  switch (entity) {
    case 'Guantanamo Bay':
      // Six-character KG4 calls are issued to ordinary US stations.
      return base.length === 6 ? 'USA' : entity;
    case 'Russia':
      return russia(base);
    case 'Guam':
      // KG6 has long been issued to ordinary US stations.
      return base.startsWith('KG6') ? 'USA' : entity;
    case 'Antarctica':
      // Only the base stations' own calls are Antarctic; the rest of these
      // prefixes are ordinary US, German and Japanese calls.
      if (base.startsWith('KC4')) return KC4_ANTARCTIC.test(base) ? entity : 'USA';
      if (base.startsWith('DP0')) return ANTARCTIC_CALLS.has(base) ? entity : 'Germany';
      if (base.startsWith('8J1')) return ANTARCTIC_CALLS.has(base) ? entity : 'Japan';
      return entity;
    case 'Malaysia':
      return base.startsWith('9W6') || base.startsWith('9W8') ? 'East Malaysia' : entity;
    default:
      return entity;
  }
}

/** The entity of a callsign by its longest known prefix, or null when none fits. */
export function entityOf(call: string | null | undefined): string | null {
  if (!call) return null;
  return entityOfBase(baseCall(call), call);
}

/** `entityOf` for a caller that already holds the call's `baseCall`. */
export function entityOfBase(base: string, call: string): string | null {
  if (!isPlain(base) || !hasDigit(call)) return null;
  const hit = longestMatch(base);
  if (hit !== undefined) return applyRules(hit, base);
  return CHINA_SHORT.test(base) ? 'China' : null;
}

/** The entity of a DXCC number (a number or its text), or null. */
export function entityByNumber(value: unknown): string | null {
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  const n = Number(value);
  if (!(n > 0)) return null;
  return byNumber.get(n) ?? null;
}

/** The representative position of a call's entity, or null. */
export function entityCentreOf(call: string | null | undefined): { lat: number; lon: number } | null {
  const entity = entityOf(call);
  const c = entity ? ENTITY_CENTRES[entity] : undefined;
  return c ? { lat: c[0], lon: c[1] } : null;
}

const flagCode = new Map<string, string>();
for (const [code, names] of FLAG_CODES) for (const name of names) if (!flagCode.has(name)) flagCode.set(name, code);

/** The flag code of an entity name, or null. */
export function flagCodeOf(entity: string): string | null {
  return flagCode.get(entity) ?? null;
}

// The flag pictures the table's codes need (ZZ, no country, has none), as the
// addresses of files of their own: a picture is read when a row shows it, not
// parsed with the page's script at every start.
// Ascension and Tristan da Cunha are filed under St Helena in the picture set.
const flagFiles = import.meta.glob<string>(
  '../../node_modules/flag-icons/flags/4x3/{ad,ae,af,ag,ai,al,am,ao,aq,ar,as,at,au,aw,ax,az,ba,bb,bd,be,bf,bg,bh,bi,bj,bl,bm,bn,bo,bq,br,bs,bt,bv,bw,by,bz,ca,cc,cd,cf,cg,ch,ci,ck,cl,cm,cn,co,cr,cu,cv,cw,cx,cy,cz,de,dj,dk,dm,do,dz,ec,ee,eg,eh,er,es,et,fi,fj,fk,fm,fo,fr,ga,gb,gb-eng,gb-nir,gb-sct,gb-wls,gd,ge,gf,gg,gh,gi,gl,gm,gn,gp,gq,gr,gt,gu,gw,gy,hk,hm,hn,hr,ht,hu,ic,id,ie,il,im,in,io,iq,ir,is,it,je,jm,jo,jp,ke,kg,kh,ki,km,kn,kp,kr,kw,ky,kz,la,lb,lc,li,lk,lr,ls,lt,lu,lv,ly,ma,mc,md,me,mg,mh,mk,ml,mm,mn,mo,mp,mq,mr,ms,mt,mu,mv,mw,mx,my,mz,na,nc,ne,ng,ni,nl,no,np,nr,nu,nz,om,pa,pe,pf,pg,ph,pk,pl,pm,pn,pr,ps,pt,pw,py,qa,re,ro,rs,ru,rw,sa,sb,sc,sd,se,sg,sh,sh-ac,sh-ta,si,sj,sk,sl,sm,sn,so,sr,ss,st,sv,sx,sy,sz,tc,td,tf,tg,th,tj,tk,tl,tm,tn,to,tr,tt,tv,tw,tz,ua,ug,um,un,us,uy,uz,va,vc,ve,vg,vi,vn,vu,wf,ws,xk,ye,yt,za,zm,zw}.svg',
  { query: '?url&no-inline', import: 'default', eager: true },
);
const SET_ALIASES: Record<string, string> = { ac: 'sh-ac', ta: 'sh-ta' };
const fileByCode = new Map<string, string>();
for (const [path, url] of Object.entries(flagFiles)) {
  const file = path.slice(path.lastIndexOf('/') + 1, -'.svg'.length);
  fileByCode.set(file, url);
}

/** The address of a flag code's picture, or null. */
export function flagUrl(code: string): string | null {
  const lc = code.toLowerCase();
  return fileByCode.get(SET_ALIASES[lc] ?? lc) ?? null;
}

/** The address of an entity's flag picture, or null without a flag. */
export function flagFor(entity: string | null | undefined): string | null {
  if (!entity) return null;
  const code = flagCode.get(entity);
  return code ? flagUrl(code) : null;
}
