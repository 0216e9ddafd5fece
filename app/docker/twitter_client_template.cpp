#include "app/docker/x_bridge.hpp"

namespace tidewell_app_lib::docker {

// The bridge's X client, filled in at each patch. Every placeholder below the opening comment stands inside a
// single-quoted PHP literal, and the filler escapes its values for one.
const char* const kTwitterClientTemplate = R"PHP(<?php

/*
 * X client installed by Quillmoor. UserByScreenName %%UBSN_ID%%, UserTweets %%USERTWEETS_ID%%.
 */

class TwitterClient
{
    const API_HOST = '%%X_API_HOST%%';
    const PROXY = '%%TIDEWELL_PROXY%%';
    const X_AUTH_TOKEN = '%%X_AUTH_TOKEN%%';
    const X_CT0 = '%%X_CT0%%';
    const BEARER = '%%X_BEARER%%';
    const OAUTH_KEY = '%%X_OAUTH_KEY%%';
    const OAUTH_SECRET = '%%X_OAUTH_SECRET%%';
    const UBSN_ID = '%%UBSN_ID%%';
    const USERTWEETS_ID = '%%USERTWEETS_ID%%';
    const LIST_BY_SLUG_ID = '-kmqNvm5Y-cVrfvBy6docg';
    const LIST_TIMELINE_ID = 'BbGLL1ZfMibdFNWlk7a0Pw';

    private $cache;
    private $data = [];
    private $guestToken = null;

    public function __construct(CacheInterface $cache)
    {
        $this->cache = $cache;
        $data = $this->cache->get('twitter');
        $this->data = is_array($data) ? $data : [];
        $this->guestToken = $this->data['guest_token'] ?? null;
    }

    private function loginMode()
    {
        return self::X_AUTH_TOKEN !== '' && self::X_CT0 !== '';
    }

    private function base()
    {
        return 'https://' . self::API_HOST;
    }

    // Requests carry the login cookies and the CSRF token in their headers, which a redirect would hand to
    // whatever host it names: none is followed.
    private function curlOptions()
    {
        $options = [CURLOPT_FOLLOWLOCATION => false];
        return self::PROXY !== '' ? $options + [CURLOPT_PROXY => self::PROXY] : $options;
    }

    private function headers($oauth = null)
    {
        $headers = ['authorization' => $oauth ?? ('Bearer ' . self::BEARER)];
        if ($this->loginMode()) {
            $headers['cookie'] = 'auth_token=' . self::X_AUTH_TOKEN . '; ct0=' . self::X_CT0;
            $headers['x-csrf-token'] = self::X_CT0;
        } elseif ($oauth === null && $this->guestToken !== null) {
            $headers['x-guest-token'] = $this->guestToken;
        }
        $lines = [];
        foreach ($headers as $name => $value) {
            if ($value !== null && $value !== '') {
                $lines[] = $name . ': ' . $value;
            }
        }
        return $lines;
    }

    private function fetchGuestToken()
    {
        $this->guestToken = null;
        $options = $this->curlOptions() + [CURLOPT_POST => true, CURLOPT_POSTFIELDS => ''];
        $reply = json_decode(getContents($this->base() . '/1.1/guest/activate.json', $this->headers(), $options));
        $this->guestToken = $reply->guest_token ?? null;
        $this->data['guest_token'] = $this->guestToken;
        $this->cache->set('twitter', $this->data);
    }

    // A GET with the current headers; in guest mode a 403 renews the guest token and tries once more.
    private function get($url, $oauth = null)
    {
        if (!$this->loginMode() && $oauth === null && $this->guestToken === null) {
            $this->fetchGuestToken();
        }
        try {
            return getContents($url, $this->headers($oauth), $this->curlOptions());
        } catch (HttpException $e) {
            if ($e->getCode() !== 403 || $this->loginMode() || $oauth !== null) {
                throw $e;
            }
            $this->fetchGuestToken();
            return getContents($url, $this->headers($oauth), $this->curlOptions());
        }
    }

    private function graphql($id, $operation, array $variables, ?array $features = null)
    {
        $url = $this->base() . '/graphql/' . $id . '/' . $operation . '?variables=' . urlencode(json_encode($variables));
        if ($features !== null) {
            $url .= '&features=' . urlencode(json_encode($features));
        }
        return $url;
    }

    private function fetchUserInfo($screenName)
    {
        if (isset($this->data[$screenName])) {
            return $this->data[$screenName];
        }
        $url = $this->graphql(self::UBSN_ID, 'UserByScreenName', ['screen_name' => $screenName, 'withHighlightedLabel' => true]);
        $reply = json_decode($this->get($url));
        if (isset($reply->errors)) {
            throw new \Exception('From twitter api: "' . $reply->errors[0]->message . '"');
        }
        $user = $reply->data->user->result ?? null;
        if (!isset($user->rest_id)) {
            return null;
        }
        if (!isset($user->legacy)) {
            $user->legacy = (object) [
                'screen_name' => $user->core->screen_name ?? $screenName,
                'name' => $user->core->name ?? $screenName,
                'profile_image_url_https' => $user->avatar->image_url ?? null,
                'pinned_tweet_ids_str' => [],
            ];
        }
        $this->data[$screenName] = $user;
        $this->cache->set('twitter', $this->data);
        return $user;
    }

    public function fetchUserTweets(string $screenName)
    {
        $user = $this->fetchUserInfo($screenName);
        if ($user === null) {
            throw new \Exception('User not found: ' . $screenName);
        }
        $variables = [
            'userId' => $user->rest_id, 'count' => 40, 'includePromotedContent' => true,
            'withQuickPromoteEligibilityTweetFields' => true, 'withVoice' => true, 'withV2Timeline' => true,
        ];
        $features = [];
        foreach (['rweb_tipjar_consumption_enabled', 'responsive_web_graphql_exclude_directive_enabled',
            'creator_subscriptions_tweet_preview_api_enabled', 'responsive_web_graphql_timeline_navigation_enabled',
            'communities_web_enable_tweet_community_results_fetch', 'c9s_tweet_anatomy_moderator_badge_enabled',
            'articles_preview_enabled', 'responsive_web_edit_tweet_api_enabled',
            'graphql_is_translatable_rweb_tweet_is_translatable_enabled', 'view_counts_everywhere_api_enabled',
            'longform_notetweets_consumption_enabled', 'responsive_web_twitter_article_tweet_consumption_enabled',
            'freedom_of_speech_not_reach_fetch_enabled', 'standardized_nudges_misinfo',
            'tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled', 'rweb_video_timestamps_enabled',
            'longform_notetweets_rich_text_read_enabled', 'longform_notetweets_inline_media_enabled'] as $flag) {
            $features[$flag] = true;
        }
        foreach (['verified_phone_label_enabled', 'responsive_web_graphql_skip_user_profile_image_extensions_enabled',
            'tweet_awards_web_tipping_enabled', 'creator_subscriptions_quote_tweet_preview_enabled',
            'responsive_web_enhance_cards_enabled'] as $flag) {
            $features[$flag] = false;
        }
        $reply = json_decode($this->get($this->graphql(self::USERTWEETS_ID, 'UserTweets', $variables, $features)));
        $result = $reply->data->user->result ?? null;
        $instructions = $result->timeline->timeline->instructions ?? ($result->timeline_v2->timeline->instructions ?? []);
        if (count($instructions) < 2) {
            throw new \Exception($this->loginMode()
                ? '登录态下仍取不到该账号时间线：请检查 auth_token/ct0 是否过期（在 X 订阅面板更新后重试）'
                : 'X 没有向未登录访问提供该账号的时间线（可能仅登录后可见；可在 X 订阅面板填入 auth_token/ct0 登录态后重试）');
        }
        $entries = null;
        foreach ($instructions as $instruction) {
            if (($instruction->type ?? '') === 'TimelineAddEntries') {
                $entries = $instruction->entries;
            }
        }
        if ($entries === null) {
            throw new \Exception($this->loginMode()
                ? '登录态下仍取不到该账号推文：auth_token/ct0 可能已过期（在 X 订阅面板更新，或用面板里的「校验」按钮确认），或该账号为受保护账号（仅关注者可见）'
                : 'X 没有向未登录访问提供该账号的推文（该账号可能仅登录后可见；可在 X 订阅面板填入 auth_token/ct0 登录态后重试）');
        }
        $tweets = [];
        foreach ($entries as $entry) {
            $content = $entry->content ?? null;
            if (($content->entryType ?? '') !== 'TimelineTimelineItem' || isset($content->itemContent->promotedMetadata)) {
                continue;
            }
            $tweet = $content->itemContent->tweet_results->result ?? null;
            if ($tweet !== null) {
                $tweets[] = $tweet;
            }
        }
        return (object) ['user_info' => $user, 'tweets' => $tweets];
    }

    // OAuth 1.0 HMAC-SHA1 with the consumer key alone, as the search and list timeline requests need.
    private function oauth($method, $url, array $params)
    {
        $oauth = [
            'oauth_consumer_key' => self::OAUTH_KEY, 'oauth_nonce' => bin2hex(random_bytes(16)),
            'oauth_signature_method' => 'HMAC-SHA1', 'oauth_timestamp' => (string) time(), 'oauth_version' => '1.0',
        ];
        $all = $params + $oauth;
        ksort($all);
        $pairs = [];
        foreach ($all as $k => $v) {
            $pairs[] = rawurlencode($k) . '=' . rawurlencode($v);
        }
        $base = $method . '&' . rawurlencode($url) . '&' . rawurlencode(implode('&', $pairs));
        $oauth['oauth_signature'] = base64_encode(hash_hmac('sha1', $base, rawurlencode(self::OAUTH_SECRET) . '&', true));
        $parts = [];
        foreach ($oauth as $k => $v) {
            $parts[] = rawurlencode($k) . '="' . rawurlencode($v) . '"';
        }
        return 'OAuth ' . implode(', ', $parts);
    }

    public function search(array $params)
    {
        $url = $this->base() . '/1.1/search/tweets.json';
        $params = array_map('strval', $params);
        return json_decode($this->get($url . '?' . http_build_query($params, '', '&', PHP_QUERY_RFC3986), $this->oauth('GET', $url, $params)));
    }

    public function fetchListTweets(array $query, string $operation)
    {
        if ($operation === 'By list') {
            $url = $this->graphql(self::LIST_BY_SLUG_ID, 'ListBySlug', ['screenName' => $query['screenName'], 'listSlug' => $query['listSlug']]);
            $reply = json_decode($this->get($url));
            $listId = $reply->data->user_by_screen_name->list->id_str ?? null;
            if ($listId === null) {
                throw new \Exception('List not found');
            }
        } else {
            $listId = $query['listId'];
        }
        $path = '/graphql/' . self::LIST_TIMELINE_ID . '/ListTimeline';
        $variables = json_encode(['rest_id' => $listId, 'count' => 20]);
        $url = $this->base() . $path;
        $signed = $this->oauth('GET', $url, ['variables' => $variables]);
        $reply = json_decode($this->get($url . '?variables=' . rawurlencode($variables), $signed));
        $instructions = $reply->data->list->timeline_response->timeline->instructions ?? [];
        $tweets = [];
        $userIds = [];
        foreach ($instructions as $instruction) {
            foreach ($instruction->entries ?? [] as $entry) {
                $tweet = $entry->content->content->tweetResult->result ?? null;
                if ($tweet === null || isset($entry->content->content->promotedMetadata)) {
                    continue;
                }
                $tweets[] = $tweet;
                $userIds[] = $tweet->core->user_result->result ?? null;
            }
        }
        return (object) ['tweets' => $tweets, 'userIds' => $userIds];
    }
}
)PHP";

}  // namespace tidewell_app_lib::docker
