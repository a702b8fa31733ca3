// The IP card's lookup: public geolocation services asked through the core's
// mixed port, each answer normalised into one record.

export type IpInfo = {
  ip: string;
  country_code: string;
  country: string;
  region: string;
  city: string;
  organization: string;
  asn: number;
  asn_organization: string;
  longitude: number;
  latitude: number;
  timezone: string;
  lastFetchTs: number;
};

type Answer = Record<string, unknown>;
type Normalised = Omit<IpInfo, "lastFetchTs">;

export type IpService = { name: string; url: string; normalise: (answer: Answer) => Normalised };

const text = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

function num(value: unknown): number {
  const parsed = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(parsed) ? parsed : 0;
}

const obj = (value: unknown): Answer => (value && typeof value === "object" && !Array.isArray(value) ? (value as Answer) : {});

// "AS64500 Example Net" into its number and its name.
function splitOrg(value: unknown): { asn: number; name: string } {
  const match = /^AS(\d+)\s*(.*)$/i.exec(text(value).trim());
  return match ? { asn: Number(match[1]), name: match[2] } : { asn: 0, name: text(value) };
}

function record(fields: Partial<Normalised>): Normalised {
  return {
    ip: fields.ip ?? "",
    country_code: fields.country_code ?? "",
    country: fields.country ?? "",
    region: fields.region ?? "",
    city: fields.city ?? "",
    organization: fields.organization ?? "",
    asn: fields.asn ?? 0,
    asn_organization: fields.asn_organization ?? "",
    longitude: fields.longitude ?? 0,
    latitude: fields.latitude ?? 0,
    timezone: fields.timezone ?? "",
  };
}

// The fields most services name as the record does.
const flat = (a: Answer): Partial<Normalised> => ({
  ip: text(a.ip), country_code: text(a.country_code), country: text(a.country), region: text(a.region), city: text(a.city),
  longitude: num(a.longitude), latitude: num(a.latitude), timezone: text(a.timezone),
});

export const IP_SERVICES: readonly IpService[] = [
  {
    name: "ip.sb",
    url: "https://api.ip.sb/geoip",
    normalise: (a) => record({ ...flat(a), organization: text(a.organization), asn: num(a.asn), asn_organization: text(a.asn_organization) }),
  },
  {
    name: "ipapi.co",
    url: "https://ipapi.co/json/",
    normalise: (a) => record({ ...flat(a), country: text(a.country_name), organization: text(a.org), asn: splitOrg(a.asn).asn, asn_organization: text(a.org) }),
  },
  {
    name: "ipwho.is",
    url: "https://ipwho.is/",
    normalise: (a) => {
      const connection = obj(a.connection);
      return record({
        ...flat(a), organization: text(connection.isp), asn: num(connection.asn), asn_organization: text(connection.org), timezone: text(obj(a.timezone).id),
      });
    },
  },
  {
    name: "geojs.io",
    url: "https://get.geojs.io/v1/ip/geo.json",
    normalise: (a) => record({ ...flat(a), organization: text(a.organization_name), asn: num(a.asn), asn_organization: text(a.organization_name) }),
  },
  {
    name: "ipinfo.io",
    url: "https://ipinfo.io/json",
    normalise: (a) => {
      const [latitude, longitude] = text(a.loc).split(",");
      const org = splitOrg(a.org);
      // Its `country` is the code; it gives no country name.
      return record({
        ...flat(a), country_code: text(a.country), country: "", organization: org.name, asn: org.asn, asn_organization: org.name,
        longitude: num(longitude), latitude: num(latitude),
      });
    },
  },
  {
    name: "ipapi.is",
    url: "https://api.ipapi.is/",
    normalise: (a) => {
      const location = obj(a.location);
      const asn = obj(a.asn);
      return record({
        ...flat(location), ip: text(a.ip), region: text(location.state), organization: text(obj(a.company).name) || text(asn.org),
        asn: num(asn.asn), asn_organization: text(asn.org),
      });
    },
  },
];

export const LOOKUP_TIMEOUT_MS = 5000;
const REPEATS = 2;

export class NoLookupServices extends Error {
  constructor() {
    super("No IP detection services are available");
  }
}

export type HttpAnswer = { status: number; body: string };
export type LookupDeps = {
  fetch: (url: string) => Promise<HttpAnswer>;
  random: () => number;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
};

const message = (error: unknown) => (error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error));

// The pause before repeat n + 1 of a request that failed or timed out.
export const repeatDelay = (n: number, random: number) => Math.min(Math.round((random + 1) * 1000 * 2 ** n), 4000);

function shuffled<T>(list: readonly T[], random: () => number): T[] {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

// An error status, an answer that is not JSON or one without `ip` ends the
// service at once; only a request that failed is repeated.
async function ask(service: IpService, deps: LookupDeps): Promise<Answer> {
  for (let n = 0; ; n++) {
    let answer: HttpAnswer;
    try {
      answer = await deps.fetch(service.url);
    } catch (error) {
      if (n >= REPEATS) throw new Error(`${service.name}: ${message(error)}`);
      await deps.sleep(repeatDelay(n, deps.random()));
      continue;
    }
    if (answer.status >= 400) throw new Error(`${service.name}: HTTP ${answer.status}`);
    let parsed: unknown;
    try {
      parsed = JSON.parse(answer.body);
    } catch {
      throw new Error(`${service.name}: the answer is not JSON`);
    }
    const data = obj(parsed);
    if (!text(data.ip)) throw new Error(`${service.name}: the answer has no IP address`);
    return data;
  }
}

// The services in random order; the first answer that passes is the result.
export async function lookupIp(services: readonly IpService[], deps: LookupDeps): Promise<IpInfo> {
  if (services.length === 0) throw new NoLookupServices();
  let last: unknown;
  for (const service of shuffled(services, deps.random)) {
    try {
      const answer = await ask(service, deps);
      return { ...service.normalise(answer), lastFetchTs: deps.now() };
    } catch (error) {
      last = error;
    }
  }
  throw last;
}

export function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms`)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

export type Login = { username: string; password: string };

function pair(entry: unknown): Login | undefined {
  const match = typeof entry === "string" ? /^([^:]+):(.*)$/.exec(entry) : null;
  return match ? { username: match[1], password: match[2] } : undefined;
}

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

// The mixed port's login: the core's first user:password entry; when the core
// lists names only, the runtime configuration's entry of one of them (else its first).
export function proxyLogin(coreAuth: unknown, runtimeAuth: () => unknown): Login | undefined {
  const core = list(coreAuth);
  if (core.length === 0) return undefined;
  const own = core.map(pair).find((p) => p);
  if (own) return own;
  const users = new Set(core.map((e) => text(e).split(":")[0]));
  const runtime = list(runtimeAuth()).map(pair).filter((p): p is Login => !!p);
  return runtime.find((p) => users.has(p.username)) ?? runtime[0];
}

// The regional-indicator letters of a two-letter country code.
export function flagOf(code: string): string {
  if (!/^[a-z]{2}$/i.test(code)) return "";
  return String.fromCodePoint(...[...code.toUpperCase()].map((c) => 0x1f1e6 + c.charCodeAt(0) - 65));
}

export const asnText = (asn: number) => (asn > 0 ? `AS${asn}` : "N/A");

export function locationFooter(info: Pick<IpInfo, "country_code" | "longitude" | "latitude">): string {
  const coordinate = (n: number) => (Number.isFinite(n) && n !== 0 ? n.toFixed(2) : "N/A");
  return [info.country_code || "N/A", coordinate(info.longitude), coordinate(info.latitude)].join(", ");
}

export const userAgent = (name: string | undefined, version: string | undefined) => (name && version ? `${name}/${version}` : "tarnwell");
